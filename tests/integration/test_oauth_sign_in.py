"""The browser sign-in through the live worker: a scripted browser plays the provider's
redirect, a loopback HTTPS server answers for Google's token endpoint, and the stored token then
signs in to the real IMAP server with XOAUTH2."""
import base64
import hashlib
import json
import os
import stat
import time
import unittest

import engine
import loopback_https
import mailservers

HERE = os.path.dirname(os.path.abspath(__file__))
TOKEN_HOST = "oauth2.googleapis.com"
CLIENT_ID = "test-client.apps.example"

servers = None
ca = None


def setUpModule():
    global servers, ca
    servers = mailservers.MailServers(smtp_tls_port=465)
    servers.start()
    ca = loopback_https.TestCA()


def tearDownModule():
    servers.stop()
    ca.cleanup()


def s256(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode()


class SignIn(unittest.TestCase):
    def setUp(self):
        self.answer = {"access_token": servers.oauth_token, "refresh_token": "refresh-1",
                       "expires_in": 3600, "token_type": "Bearer"}
        self.token_server = loopback_https.HttpsServer(
            ca, [TOKEN_HOST], {"/token": lambda request: (200, json.dumps(self.answer),
                                                          {"Content-Type": "application/json"})})
        self.token_server.__enter__()
        self.engine = None

    def tearDown(self):
        if self.engine:
            self.engine.close()
        self.token_server.close()

    def start(self, mode="code"):
        if self.engine:
            self.engine.close()
        log = os.path.join(ca.dir, f"browser-{mode}-{time.monotonic_ns()}.json")
        self.browser_log = log
        self.engine = engine.Engine(servers, extra_env={
            "SSL_CERT_FILE": ca.bundle(servers.ca_file),
            "VEXA_TEST_HTTP_CONNECT_TO": self.token_server.connect_to(),
            "VEXA_MAIL_BROWSER_COMMAND": os.path.join(HERE, "fake_browser.py"),
            "VEXA_MAIL_GOOGLE_CLIENT_ID": CLIENT_ID,
            "FAKE_BROWSER_MODE": mode,
            "FAKE_BROWSER_LOG": log,
        })

    def sign_in(self, email):
        return self.engine.run("oauth_sign_in", email=email, provider="google")

    def browser(self):
        """What the scripted browser saw; it is not waited for, so its log may come late."""
        deadline = time.monotonic() + 15
        while not os.path.exists(self.browser_log):
            if time.monotonic() > deadline:
                self.fail("the browser command never ran")
            time.sleep(0.05)
        with open(self.browser_log) as f:
            return json.load(f)

    @property
    def vault_path(self):
        return os.path.join(self.engine.home, "config", "vexa", "accounts", "vault.json")

    def test_signs_in_stores_the_tokens_and_connects_with_xoauth2(self):
        self.start()
        email = servers.user  # as typed: the key of the vault entry
        events = self.sign_in(email)
        self.assertEqual([e["event"] for e in events], ["SignedIn", "Finished"], events)
        self.assertEqual(events[0]["account_key"], email)

        seen = self.browser()
        self.assertEqual(seen["problems"], [])
        query = dict(seen["pairs"])
        self.assertEqual(query["client_id"], CLIENT_ID)
        self.assertEqual(query["login_hint"], email)
        self.assertEqual([n for n, _ in seen["pairs"]][-3:], ["access_type", "prompt",
                                                              "login_hint"])
        icon, redirect = seen["answers"]
        self.assertEqual((icon["status"], icon["content_type"]),
                         (200, "text/html; charset=utf-8"))
        self.assertIn("Waiting for sign-in\u2026", icon["body"])
        self.assertIn("Signed in. You can close this tab and return to Mail.", redirect["body"])

        [request] = self.token_server.requests
        self.assertEqual((request.method, request.host, request.path),
                         ("POST", TOKEN_HOST, "/token"))
        form = request.form()
        self.assertEqual(list(form), ["grant_type", "client_id", "redirect_uri", "code",
                                      "code_verifier"])
        self.assertEqual(form["grant_type"], "authorization_code")
        self.assertEqual(form["client_id"], CLIENT_ID)
        self.assertEqual(form["redirect_uri"], query["redirect_uri"])
        self.assertEqual(form["code"], "4/0Afake-code")
        self.assertEqual(s256(form["code_verifier"]), query["code_challenge"])

        self.assertEqual(stat.S_IMODE(os.stat(self.vault_path).st_mode), 0o600)
        with open(self.vault_path) as f:
            stored = json.loads(json.load(f)[email])
        self.assertEqual(list(stored), ["access_token", "refresh_token", "expires_in",
                                        "obtained_at"])
        self.assertEqual(stored["access_token"], servers.oauth_token)
        self.assertEqual(stored["refresh_token"], "refresh-1")
        self.assertEqual(stored["expires_in"], 3600)
        self.assertLessEqual(abs(stored["obtained_at"] - time.time()), 60)

        account = dict(engine.account(servers), auth="OAuth", secret="")
        events = self.engine.run("connect", config=account)
        self.assertEqual([e["event"] for e in events],
                         ["Connected", "FoldersListed", "Finished"], events)
        self.assertIn("INBOX", events[1]["mailboxes"])

    def test_denial_and_state_mismatch_store_nothing(self):
        cases = {
            "deny": ("authorization denied: access_denied", "Sign-in failed. You can close"),
            "wrong_state": ("authorization state mismatch (possible CSRF)",
                            "Sign-in state mismatch. Please try again from Mail."),
        }
        for mode, (message, page) in cases.items():
            with self.subTest(mode):
                self.start(mode)
                events = self.sign_in(servers.user)
                self.assertEqual(engine.failure(events), message)
                self.assertEqual(events[0]["label"], "oauth")
                seen = self.browser()
                self.assertIn(page, seen["answers"][1]["body"])
                if mode == "wrong_state":
                    # The right state after the wrong one finds the listener gone.
                    self.assertIn("error", seen["answers"][2])
                self.assertEqual(self.token_server.requests, [])
                self.assertFalse(os.path.exists(self.vault_path))
                self.engine.close()
                self.engine = None

    def test_a_rejected_exchange_stores_nothing(self):
        self.answer = {"error": "invalid_grant", "error_description": "Bad Request"}
        self.start()
        events = self.sign_in(servers.user)
        self.assertEqual(engine.failure(events),
                         "token endpoint rejected exchange: " + json.dumps(self.answer))
        self.assertFalse(os.path.exists(self.vault_path))


if __name__ == "__main__":
    unittest.main()
