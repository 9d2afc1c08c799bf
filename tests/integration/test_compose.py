"""Writing mail in the running app: a reply with a bold word and a binary attachment saved as a
draft, reopened after a restart and sent through the harness's Postfix, read back from the
recipient's mailbox; a send that cannot connect; and a received attachment saved to disk."""
import email
import email.policy
import json
import os
import re
import time
import unittest
import uuid
from email.message import EmailMessage

import harness
import mailservers
from test_document import message_key

BOB = "bob@example.test"
BINARY = bytes(range(256)) + b"\r\n.\r\n\x00\r\r\n\n.\n\xff\xfe" * 4

servers = None


def setUpModule():
    global servers
    servers = mailservers.MailServers(extra_users=(BOB,))
    servers.start()


def tearDownModule():
    servers.stop()


def received(address, subject, timeout=15.0):
    return servers.received(address, subject, timeout)


def ids(node):
    found = [node.get("id") or ""]
    for child in node.get("children", []):
        found += ids(child)
    return found


def find(node, wanted):
    if node.get("id") == wanted:
        return node
    for child in node.get("children", []):
        hit = find(child, wanted)
        if hit is not None:
            return hit
    return None


class Composing(unittest.TestCase):
    def setUp(self):
        servers.clear()
        self.home = harness.Home()
        self.tag = uuid.uuid4().hex[:8]
        self.subject = f"Figures {self.tag}"
        self.original_id = f"orig-{self.tag}@example.test"
        original = EmailMessage()
        original["From"] = f"Bob Sender <{BOB}>"
        original["To"] = servers.user
        original["Subject"] = self.subject
        original["Message-ID"] = f"<{self.original_id}>"
        original.set_content("Here are the figures.\n")
        original.add_attachment(BINARY, maintype="application", subtype="octet-stream",
                                filename="figures.bin")
        servers.append("INBOX", original.as_bytes())
        self.sessions = []

    def tearDown(self):
        for session in self.sessions:
            if session.proc.poll() is None:
                session.kill()
        self.home.cleanup()

    def start(self, smtp_port=None, smtp_host="localhost"):
        self.home.add_account(email=servers.user, password=servers.password, display_name="Ada",
                              imap_host="localhost", imap_port=servers.imap_port,
                              # Any port but 465 upgrades with STARTTLS.
                              smtp_host=smtp_host,
                              smtp_port=smtp_port or servers.smtp_starttls_port)
        session = harness.Session(self.home, extra_env={"SSL_CERT_FILE": servers.ca_file})
        self.sessions.append(session)
        session.command({"frames": 1})
        self.assertTrue(session.command({"wait_idle": 20000})["idle"])
        return session

    def act(self, session, id, **extra):
        semantic = {"id": id, "action": "activate", **extra}
        answer = session.command({"semantic": semantic})
        self.assertTrue(answer.get("accepted"), (id, answer))
        return answer

    def tree(self, session):
        path = self.home.path(f"a11y-{len(session.lines)}.json")
        session.command({"a11y": path})
        with open(path) as f:
            return json.load(f)

    def wait_for_status(self, session, pattern, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            hits = [s for s in harness.statuses(session.lines) if s and re.search(pattern, s)]
            if hits:
                return hits[-1]
            session.command({"wait_ms": 100})
        self.fail(f"no status like {pattern!r}: "
                  f"{[l for l in session.lines if l.get('answer') != 'wait_ms'][-20:]}")

    def test_a_reply_saved_as_a_draft_is_reopened_and_sent(self):
        upload = self.home.path("upload.bin")
        with open(upload, "wb") as f:
            f.write(BINARY[::-1])
        session = self.start()
        session.command({"key": "r"})
        tree = self.tree(session)
        self.assertEqual(tree.get("name"), "Compose email", "r opened the composer")
        session.command({"text": "Thanks for the file"})
        for _ in range(4):
            session.command({"key": "Left", "shift": True})
        self.act(session, "mail.compose:bold")
        self.act(session, "mail.compose:attach")
        session.command({"pick": {"path": upload}})
        session.command({"wait_idle": 5000})
        self.assertIn("mail.compose:remove-attachment:0", ids(self.tree(session)))
        self.act(session, "mail.compose:save")
        session.command({"frames": 2})
        self.assertIn("Draft saved to Drafts.", harness.statuses(session.lines))
        self.assertNotEqual(self.tree(session).get("name"), "Compose email")
        session.close()

        session = self.start()
        self.act(session, "mail.folder:0:drafts")
        # The draft's row has an identity of this run only, so it is pressed where the list
        # shows its first row.
        session.command({"resize": [1280, 800]})
        session.command({"click": [430, 95]})
        session.command({"frames": 2})
        tree = self.tree(session)
        self.assertEqual(tree.get("name"), "Compose email")
        self.assertEqual(find(tree, "mail.compose:field:subject")["value"], f"Re: {self.subject}")
        self.assertTrue(find(tree, "mail.compose:field:body")["value"]
                        .startswith("Thanks for the file\n"))
        self.assertIsNotNone(find(tree, "mail.compose:remove-attachment:0"))
        # A reopened draft comes back as plain text, so the formatting is applied again.
        self.act(session, "mail.compose:field:body", action="focus")
        session.command({"key": "a", "ctrl": True})
        self.act(session, "mail.compose:bold")
        self.act(session, "mail.compose:send")
        self.wait_for_status(session, r"^Delivered \(\d+ bytes\)$")
        session.close()

        parsed = received(BOB, f"Re: {self.subject}")
        self.assertEqual(parsed["In-Reply-To"], f"<{self.original_id}>")
        self.assertEqual(parsed.get_content_type(), "multipart/mixed")
        body, attached = parsed.get_payload()
        self.assertEqual(body.get_content_type(), "multipart/alternative")
        plain, html = (p.get_content() for p in body.get_payload())
        self.assertTrue(plain.startswith("Thanks for the file"), plain)
        self.assertIn("> Here are the figures.", plain)
        self.assertIn("<b>Thanks for the file</b>", html)
        self.assertEqual(attached.get_filename(), "upload.bin")
        self.assertEqual(attached.get_payload(decode=True), BINARY[::-1])

    def test_a_send_that_cannot_connect_keeps_the_composer(self):
        with mailservers.RefusedPort() as refused:
            session = self.start(smtp_port=refused.port, smtp_host=refused.host)
            session.command({"key": "r"})
            session.command({"text": "Still here"})
            self.act(session, "mail.compose:send")
            failure = self.wait_for_status(session, r"connection refused")
            self.assertIn("check the host and port", failure)
            tree = self.tree(session)
            session.close()
        self.assertEqual(tree.get("name"), "Compose email")
        self.assertTrue(find(tree, "mail.compose:field:body")["value"].startswith("Still here"))

    def test_a_received_attachment_is_saved_but_never_through_a_symbolic_link(self):
        session = self.start()
        key = message_key(self.original_id)
        self.act(session, f"mail.message:{key}")
        session.command({"wait_idle": 5000})
        save = f"mail.reader:{key}:save-attachment:0"
        destination = self.home.path("saved.bin")
        self.act(session, save)
        session.command({"pick": {"path": destination}})
        self.wait_for_status(session, r"^Saved figures\.bin to ")
        with open(destination, "rb") as f:
            self.assertEqual(f.read(), BINARY)

        target = self.home.path("target.txt")
        with open(target, "w") as f:
            f.write("keep")
        link = self.home.path("link.bin")
        os.symlink(target, link)
        self.act(session, save)
        session.command({"pick": {"path": link}})
        self.wait_for_status(session, "refusing")
        session.close()
        self.assertIn("Couldn’t save figures.bin: refusing to overwrite a symbolic-link "
                      "destination", harness.statuses(session.lines))
        with open(target) as f:
            self.assertEqual(f.read(), "keep")
        self.assertTrue(os.path.islink(link))


if __name__ == "__main__":
    unittest.main()
