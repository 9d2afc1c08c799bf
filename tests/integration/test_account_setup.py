"""Adding, editing and removing accounts through the setup sheet of a normally started app:
provider discovery answered over loopback HTTPS for the domain's real autoconfig host, the
verification against the real IMAP and SMTP servers, and what lands in the account store."""
import base64
import contextlib
import json
import os
import socket
import ssl
import stat
import threading
import time
import unittest
from email.message import EmailMessage

import harness
import mailservers
from loopback_https import HttpsServer, TestCA
from test_document import message_key

DOMAIN = "example.test"
BOB = "bob@" + DOMAIN
AUTOCONFIG = "/mail/config-v1.1.xml"
SUBJECT = "Delivered before the account existed"
MESSAGE_ID = "<setup-delivered@example.test>"


def autoconfig_document(servers):
    return f"""<?xml version="1.0"?>
<clientConfig version="1.1">
  <emailProvider id="{DOMAIN}">
    <displayName>Example Test Mail</displayName>
    <incomingServer type="imap">
      <hostname>{servers.host}</hostname><port>{servers.imap_port}</port>
      <socketType>SSL</socketType>
    </incomingServer>
    <outgoingServer type="smtp">
      <hostname>{servers.host}</hostname><port>{servers.smtp_starttls_port}</port>
      <socketType>STARTTLS</socketType>
    </outgoingServer>
  </emailProvider>
</clientConfig>"""


def find(node, node_id):
    if node.get("id") == node_id:
        return node
    for child in node.get("children", []):
        hit = find(child, node_id)
        if hit is not None:
            return hit
    return None


class FakeSubmission:
    """An SMTP server on loopback that offers STARTTLS and AUTH LOGIN, records the credentials
    it is given and refuses them: what a submission server does with a wrong password."""

    REFUSAL = b"535 5.7.8 Error: authentication failed: bad credentials\r\n"

    def __init__(self, cert):
        self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._tls.load_cert_chain(*cert)
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self.logins = []  # (user, password) per AUTH attempt
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def close(self):
        with contextlib.suppress(OSError):
            self._listener.shutdown(socket.SHUT_RDWR)
        self._listener.close()
        self._thread.join(timeout=5)

    def _serve(self):
        while True:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            with contextlib.suppress(OSError, ssl.SSLError):
                conn.settimeout(10)
                conn = self._session(conn)
            conn.close()

    def _session(self, conn):
        """Serves one client; returns the socket to close (the TLS one after STARTTLS)."""
        reader = conn.makefile("rb")
        conn.sendall(b"220 fake.example.test ESMTP\r\n")
        secured = False
        while line := reader.readline():
            verb = line.split(b" ", 1)[0].strip().upper()
            if verb in (b"EHLO", b"HELO"):
                offer = b"250-AUTH LOGIN PLAIN\r\n" if secured else b"250-STARTTLS\r\n"
                conn.sendall(b"250-fake.example.test\r\n" + offer + b"250 8BITMIME\r\n")
            elif verb == b"STARTTLS" and not secured:
                conn.sendall(b"220 2.0.0 Ready to start TLS\r\n")
                conn = self._tls.wrap_socket(conn, server_side=True)
                reader = conn.makefile("rb")
                secured = True
            elif verb == b"AUTH" and secured:
                parts = line.split()
                if len(parts) > 2:
                    user = parts[2]
                else:
                    conn.sendall(b"334 VXNlcm5hbWU6\r\n")
                    user = reader.readline().strip()
                conn.sendall(b"334 UGFzc3dvcmQ6\r\n")
                password = reader.readline().strip()
                self.logins.append((base64.b64decode(user).decode(),
                                    base64.b64decode(password).decode()))
                conn.sendall(self.REFUSAL)
            elif verb == b"QUIT":
                conn.sendall(b"221 2.0.0 Bye\r\n")
                break
            else:
                conn.sendall(b"503 5.5.1 Error: send STARTTLS and AUTH first\r\n")
        return conn


class App:
    """A normally started app in its own home, driven one command at a time."""

    def __init__(self, test, home, env):
        self.test = test
        os.makedirs(home.path("runtime"), mode=0o700, exist_ok=True)
        self.session = harness.Session(
            home, args=("--size", "1200x800"),
            extra_env=dict(env, XDG_RUNTIME_DIR=home.path("runtime")))
        self.home = home
        self.shots = 0
        self.command({"frames": 1})

    def command(self, command):
        answer = self.session.command(command)
        self.test.assertTrue(answer.get("ok"), answer)
        return answer

    def semantic(self, control, action="activate", value=None):
        request = {"id": control, "action": action}
        if value is not None:
            request["value"] = value
        return self.command({"semantic": request})["accepted"]

    def fill(self, values):
        for index, value in values.items():
            self.test.assertTrue(self.semantic(f"mail.setup:field:{index}", "set_value", value),
                                 index)

    def settle(self, ms=20000):
        self.test.assertTrue(self.command({"wait_idle": ms})["idle"])

    def wait_until_idle_sheet(self, seconds=20):
        """Runs frames until the sheet neither verifies nor discovers, or has closed; quicker
        than wait_idle, which also waits for the status toast to fade."""
        deadline = time.monotonic() + seconds
        while (save := self.node("mail.setup:save")) and save["value"] != "Save & verify":
            self.test.assertLess(time.monotonic(), deadline, "the sheet's task never ended")
            self.command({"wait_ms": 30})

    def open_settings_of_first_account(self):
        # The sidebar publishes no accessible nodes yet, so the gear is pressed where it is
        # drawn: the first account's row is at the same place in every 1200x800 window.
        self.command({"click": [231, 132]})
        tree = self.tree()
        self.test.assertEqual(tree["name"], "Mail account setup")
        self.test.assertIsNotNone(find(tree, "mail.setup:remove"), "the sheet edits an account")
        return tree

    def tree(self):
        self.shots += 1
        path = self.home.path(f"a11y-{self.shots}.json")
        self.command({"a11y": path})
        with open(path) as f:
            return json.load(f)

    def node(self, node_id, tree=None):
        return find(tree or self.tree(), node_id)

    def values(self, *indices):
        tree = self.tree()
        return [find(tree, f"mail.setup:field:{i}")["value"] for i in indices]

    def statuses(self):
        return harness.statuses(self.session.lines)

    def close(self):
        self.session.close()
        self.test.assertEqual(self.session.proc.returncode, 0, "the app ended cleanly")


class AccountSetup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servers = mailservers.MailServers(user="ada@" + DOMAIN, extra_users=(BOB,))
        cls.servers.start()
        cls.ca = TestCA()
        cls.release_discovery = threading.Event()
        document = autoconfig_document(cls.servers)

        def autoconfig(request):
            # Held until the test has seen the sheet waiting for it.
            cls.release_discovery.wait(20)
            return 200, document, {"Content-Type": "text/xml"}

        cls.https = HttpsServer(cls.ca, ["autoconfig." + DOMAIN, DOMAIN,
                                         "autoconfig.thunderbird.net", "dns.google",
                                         "cloudflare-dns.com"], {AUTOCONFIG: autoconfig})
        cls.https.__enter__()
        cls.env = {"SSL_CERT_FILE": cls.ca.bundle(cls.servers.ca_file),
                   "VEXA_TEST_HTTP_CONNECT_TO": cls.https.connect_to()}

    @classmethod
    def tearDownClass(cls):
        cls.https.close()
        cls.ca.cleanup()
        cls.servers.stop()

    def setUp(self):
        self.home = harness.Home()
        self.release_discovery.set()

    def tearDown(self):
        self.home.cleanup()

    def start(self):
        return App(self, self.home, self.env)

    def store_files(self):
        d = self.home.accounts_dir
        found = {}
        for name in ("accounts.json", "vault.json"):
            path = os.path.join(d, name)
            if os.path.exists(path):
                with open(path) as f:
                    found[name] = json.load(f)
        return found

    def manual_settings(self, password, smtp_port=None, smtp_host=None):
        """Every field typed in, so no discovery runs."""
        s = self.servers
        return {1: s.user, 2: s.user, 3: password, 4: s.host, 5: str(s.imap_port),
                6: smtp_host or s.host, 7: str(smtp_port or s.smtp_starttls_port)}

    def test_first_start_adds_a_discovered_account_and_syncs_its_inbox(self):
        s = self.servers
        s.clear()
        note = EmailMessage()
        note["From"], note["To"], note["Subject"] = BOB, s.user, SUBJECT
        note["Message-ID"] = MESSAGE_ID
        note.set_content("Hello Ada\n")
        with s.smtp("starttls") as submission:
            submission.send_message(note)
        s.wait_for_inbox(1)
        before = len(self.https.requests)
        self.release_discovery.clear()

        app = self.start()
        try:
            welcome = app.tree()
            self.assertEqual(welcome["children"][0]["name"], "Welcome to Mail")
            self.assertIsNotNone(find(welcome, "mail.add-account"))
            self.assertTrue(app.semantic("mail.add-account"))
            sheet = app.tree()
            self.assertEqual((sheet["role"], sheet["name"]), ("group", "Mail account setup"))
            self.assertIsNone(find(sheet, "mail.setup:remove"), "nothing to remove when adding")

            app.fill({1: s.user, 3: s.password})
            self.assertTrue(app.semantic("mail.setup:save"))
            self.assertEqual(app.node("mail.setup:save")["value"], "Finding provider…")
            self.release_discovery.set()
            app.wait_until_idle_sheet()
            self.assertEqual(app.node("mail.setup:save")["value"], "Save & verify")
            self.assertEqual(app.values(0, 2, 4, 5, 6, 7),
                             ["Example Test Mail", s.user, s.host, str(s.imap_port), s.host,
                              str(s.smtp_starttls_port)])
            self.assertEqual(app.statuses(), [], "discovery alone stores nothing")
            self.assertEqual(self.store_files(), {})

            self.assertTrue(app.semantic("mail.setup:save"))
            app.settle()
            doc_path = self.home.path("doc.json")
            app.command({"doc": doc_path})
            after = app.tree()
        finally:
            app.close()

        shown = app.statuses()
        self.assertIn("Account saved", shown)
        self.assertIn("Synced 1 messages", shown[shown.index("Account saved"):])
        self.assertNotEqual(after.get("name"), "Mail account setup", "the sheet closed")
        self.assertIsNone(find(after, "mail.add-account"), "the welcome is gone")

        requests = self.https.requests[before:]
        self.assertEqual([(r.host, r.path) for r in requests], [("autoconfig." + DOMAIN,
                                                                 AUTOCONFIG)])
        self.assertEqual(requests[0].raw_query, "emailaddress=ada%40example.test")
        self.assertEqual(requests[0].headers.get("User-Agent"), "Vexa Mail")

        stored = self.store_files()
        (record,) = stored["accounts.json"]["accounts"]
        self.assertEqual((record["id"], record["type"]), (s.user, "email"))
        self.assertEqual(stored["accounts.json"]["active"], {"email": s.user})
        self.assertEqual(record["settings"], {
            "display_name": "Example Test Mail", "email": s.user, "username": s.user,
            "imap_host": s.host, "imap_port": s.imap_port, "imap_tls": True,
            "smtp_host": s.host, "smtp_port": s.smtp_starttls_port, "smtp_tls": True,
            "auth": "Password"})
        with open(os.path.join(self.home.accounts_dir, "accounts.json")) as f:
            self.assertNotIn(s.password, f.read())
        self.assertEqual(stored["vault.json"], {s.user: s.password})
        mode = os.stat(os.path.join(self.home.accounts_dir, "vault.json")).st_mode
        self.assertEqual(stat.S_IMODE(mode), 0o600)

        with open(doc_path) as f:
            doc = json.load(f)
        self.assertIs(doc["messages"][message_key(MESSAGE_ID)]["present"], True)

    def test_refused_logins_store_nothing_and_keep_the_sheet(self):
        s = self.servers
        fake = FakeSubmission(self.ca.issue(["localhost"]))
        refused = mailservers.RefusedPort()
        bad_login = "authentication failed — check the username and password"
        cases = [
            ("wrong password", self.manual_settings("not-" + s.password),
             "IMAP login failed: " + bad_login),
            # IMAP accepts the password; only the submission server's AUTH can refuse it.
            ("submission refuses the login", self.manual_settings(s.password, fake.port),
             "SMTP handshake failed: " + bad_login),
            ("nothing listens on the SMTP port",
             self.manual_settings(s.password, refused.port, refused.host),
             "SMTP handshake failed: connection refused — check the host and port"),
        ]
        app = self.start()
        try:
            self.assertTrue(app.semantic("mail.add-account"))
            for name, fields, expected in cases:
                with self.subTest(name):
                    app.fill(fields)
                    self.assertTrue(app.semantic("mail.setup:save"))
                    app.wait_until_idle_sheet()
                    shown = [t for t in app.statuses() if t]
                    self.assertEqual(shown[-1:], [expected])
                    tree = app.tree()
                    self.assertEqual(tree["name"], "Mail account setup", "the sheet stays open")
                    self.assertEqual([find(tree, f"mail.setup:field:{i}")["value"]
                                      for i in (1, 4, 7)], [fields[1], fields[4], fields[7]])
                    self.assertEqual(self.store_files(), {})
                    if fake.port == int(fields[7]):
                        self.assertEqual(fake.logins, [(s.user, s.password)],
                                         "the probe logged in with the form's credentials")
        finally:
            app.close()
            fake.close()
            refused.__exit__()

    def test_editing_keeps_the_identity_and_removing_touches_no_other_account(self):
        s = self.servers
        s.clear()
        server = dict(imap_host=s.host, imap_port=s.imap_port, smtp_host=s.host,
                      smtp_port=s.smtp_starttls_port)
        # As the sheet stores them: the user name is filled in.
        self.home.add_accounts([dict(email=s.user, password=s.password, display_name="Ada",
                                     username=s.user, **server),
                                dict(email=BOB, password=s.extra_users[BOB], display_name="Bob",
                                     username=BOB, **server)])
        before = self.store_files()
        ada_before, bob_record = before["accounts.json"]["accounts"]
        app = self.start()
        try:
            app.settle()
            sheet = app.open_settings_of_first_account()
            self.assertEqual(sheet["description"], "Account settings: Ada")
            self.assertEqual(app.values(0, 1, 3), ["Ada", s.user, ""],
                             "the stored password is not loaded back")
            app.fill({0: "Ada Lovelace", 3: s.password})
            self.assertTrue(app.semantic("mail.setup:save"))
            app.wait_until_idle_sheet()
            self.assertIn("Account saved", app.statuses())
            edited = self.store_files()
            ada, bob = edited["accounts.json"]["accounts"]
            self.assertEqual((ada["id"], ada["label"]), (s.user, "Ada Lovelace"))
            self.assertEqual(ada["settings"], dict(ada_before["settings"],
                                                   display_name="Ada Lovelace"))
            self.assertEqual(bob, bob_record)
            self.assertEqual(edited["vault.json"], before["vault.json"])
            app.settle()

            app.open_settings_of_first_account()
            self.assertTrue(app.semantic("mail.setup:remove"))
            app.wait_until_idle_sheet()
            self.assertEqual([t for t in app.statuses() if t][-1:], ["Account removed"])
            after = app.tree()
        finally:
            app.close()
        self.assertNotEqual(after["name"], "Mail account setup", "the sheet closed")
        self.assertIsNone(find(after, "mail.add-account"), "Bob's account is still there")
        stored = self.store_files()
        self.assertEqual(stored["accounts.json"], {"accounts": [bob_record],
                                                   "active": {"email": BOB}})
        self.assertEqual(stored["vault.json"], {BOB: s.extra_users[BOB]})

    def test_a_field_changed_during_verification_discards_the_result(self):
        s = self.servers
        # The IMAP login waits in the proxy until the field has been changed.
        held = s.proxy(s.imap_port)
        held.set_mode("stall")
        fields = self.manual_settings(s.password)
        fields[5] = str(held.port)
        app = self.start()
        try:
            self.assertTrue(app.semantic("mail.add-account"))
            app.fill(fields)
            self.assertTrue(app.semantic("mail.setup:save"))
            self.assertEqual(app.node("mail.setup:save")["value"], "Verifying…")
            app.fill({0: "Changed meanwhile"})
            held.set_mode("pass")
            app.wait_until_idle_sheet()
            self.assertEqual([t for t in app.statuses() if t][-1:],
                             ["Account settings changed; verify them again before saving"])
            self.assertEqual(held.connections, 1, "the verification did reach the server")
            self.assertEqual(app.tree()["name"], "Mail account setup")
        finally:
            app.close()
        self.assertEqual(self.store_files(), {})


class SheetKeyboard(unittest.TestCase):
    """Keys and text reach the sheet's fields; no server is needed for that."""

    def setUp(self):
        self.home = harness.Home()

    def tearDown(self):
        self.home.cleanup()

    def test_typing_tabbing_and_escape(self):
        app = App(self, self.home, {})
        try:
            def field(tree, index):
                return find(tree, f"mail.setup:field:{index}")

            # The welcome's button is reached and pressed from the keyboard alone.
            app.command({"key": "Tab"})
            self.assertIn("focused", app.node("mail.add-account")["states"])
            app.command({"key": "Enter"})
            tree = app.tree()
            self.assertEqual(tree["name"], "Mail account setup")
            self.assertIn("focused", field(tree, 1)["states"], "the address field has focus")

            app.command({"text": "ada@example.tesx"})
            app.command({"key": "Backspace"})
            app.command({"text": "t"})
            # Enter saves only from the last field.
            app.command({"key": "Enter"})
            tree = app.tree()
            self.assertEqual(field(tree, 1)["value"], "ada@example.test")
            self.assertEqual(find(tree, "mail.setup:save")["value"], "Save & verify")

            app.command({"key": "Tab"})
            app.command({"text": "ada"})
            tree = app.tree()
            self.assertIn("focused", field(tree, 2)["states"])
            self.assertNotIn("focused", field(tree, 1)["states"])
            self.assertEqual(field(tree, 2)["value"], "ada")
            app.command({"key": "Tab", "shift": True})
            self.assertIn("focused", field(app.tree(), 1)["states"])

            app.command({"key": "Escape"})
            tree = app.tree()
            self.assertEqual(tree["children"][0]["name"], "Welcome to Mail")
            # A second opening starts from an empty form.
            self.assertTrue(app.semantic("mail.add-account"))
            self.assertEqual(app.values(1, 2), ["", ""])
        finally:
            app.close()
        self.assertEqual(app.statuses(), [])
        self.assertFalse(os.path.exists(self.home.accounts_dir))


if __name__ == "__main__":
    unittest.main()
