"""What a sent message looks like where it arrives: the worker submits drafts to the harness's
Postfix, and every recipient's copy is read back from that recipient's own mailbox over IMAP."""
import email
import email.policy
import os
import re
import subprocess
import time
import unittest
import uuid
from email.message import EmailMessage

import engine
import mailservers

CC = "cy@example.test"
BCC = "dee@example.test"
# Every byte value, and the line-end and dot sequences a text transfer would rewrite.
BINARY = bytes(range(256)) + b"\r\n.\r\n\x00\r\r\n\n.\n\xff\xfe" * 4

servers = None


def setUpModule():
    global servers
    servers = mailservers.MailServers(extra_users=(CC, BCC))
    servers.start()


def tearDownModule():
    servers.stop()


def stage(worker, data, filename, mime):
    """Puts the bytes into the worker's blob store the way the composer stages an attachment,
    and returns the draft's record of it."""
    digest = subprocess.run(["b3sum", "--no-names"], input=data, capture_output=True,
                            check=True).stdout.decode().strip()
    folder = os.path.join(worker.home, "data", "vexa", "blobs", digest[:2])
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, digest), "wb") as f:
        f.write(data)
    return {"content_id": "mail-attachment:blake3:" + digest, "filename": filename, "mime": mime,
            "size": len(data)}


def received(address, subject, timeout=15.0):
    """The raw message with this subject in the address's INBOX, read over IMAP as that user."""
    secret = servers.password if address == servers.user else servers.extra_users[address]
    deadline = time.monotonic() + timeout
    while True:
        conn = servers.imap(user=address, secret=secret)
        try:
            conn.select("INBOX", readonly=True)
            _, data = conn.uid("SEARCH", None, "ALL")
            for uid in data[0].split():
                _, parts = conn.uid("FETCH", uid, "(BODY.PEEK[])")
                raw = parts[0][1]
                if email.message_from_bytes(raw, policy=email.policy.default)["Subject"] == subject:
                    return raw
        finally:
            conn.logout()
        if time.monotonic() > deadline:
            raise TimeoutError(f"no {subject!r} for {address}; postfix log:\n"
                               f"{servers.postfix_log()[-3000:]}")
        time.sleep(0.1)


class Sending(unittest.TestCase):
    def setUp(self):
        servers.clear()
        self.engine = engine.Engine(servers)
        # Any port but 465 upgrades with STARTTLS.
        self.account = engine.account(servers, smtp_port=servers.smtp_starttls_port)
        # Mail of the other users is kept between tests, so each test has its own subjects.
        self.tag = uuid.uuid4().hex[:8]

    def tearDown(self):
        self.engine.close()

    def send(self, draft, account=None, **fields):
        return self.engine.run("send", config=account or self.account, draft=draft, **fields)

    def sync_inbox(self):
        events = self.engine.run("sync", config=self.account, folder="inbox")
        self.assertEqual([e["event"] for e in events], ["Synced", "Finished"], events)
        return events[0]["messages"]

    def test_every_recipient_gets_the_message_as_written_and_no_one_sees_the_bcc(self):
        subject = f"Quarterly figures {self.tag}"
        attachment = stage(self.engine, BINARY, "Zahlen März 2026.bin", "application/x-figures")
        draft = engine.draft(to=f"Ada Example <{servers.user}>", cc=CC, bcc=BCC, subject=subject,
                             body="The figures are attached.\nRegards\n",
                             html_body="<p>The figures are <b>attached</b>.</p>",
                             attachments=[attachment])
        events = self.send(draft)
        self.assertEqual([e["event"] for e in events], ["Delivered", "Finished"], events)

        message_ids = set()
        for address in (servers.user, CC, BCC):
            with self.subTest(address):
                raw = received(address, subject)
                parsed = email.message_from_bytes(raw, policy=email.policy.default)
                self.assertIsNone(re.search(rb"(?im)^bcc:", raw))
                if address != BCC:
                    # Only the Bcc recipient's own copy may name it (its delivery headers do).
                    self.assertNotIn(BCC.encode(), raw)
                self.assertEqual(parsed["To"], f"Ada Example <{servers.user}>")
                self.assertEqual(parsed["Cc"], CC)
                self.assertIsNotNone(parsed["Date"])
                self.assertIsNotNone(parsed["Date"].datetime)
                self.assertRegex(parsed["Message-ID"], r"^<[0-9a-f-]{36}@example\.test>$")
                message_ids.add(parsed["Message-ID"])
                self.assertIsNone(parsed["In-Reply-To"])
                self.assertIsNone(parsed["References"])

                self.assertEqual(parsed.get_content_type(), "multipart/mixed")
                body, attached = parsed.get_payload()
                self.assertEqual(body.get_content_type(), "multipart/alternative")
                self.assertEqual([p.get_content_type() for p in body.get_payload()],
                                 ["text/plain", "text/html"])
                # Text travels as CRLF lines; the reader's line ends are LF.
                plain, html = (p.get_content().replace("\r\n", "\n") for p in body.get_payload())
                self.assertEqual(plain, "The figures are attached.\nRegards\n")
                self.assertEqual(html.rstrip("\n"), "<p>The figures are <b>attached</b>.</p>")
                self.assertEqual(attached.get_content_type(), "application/x-figures")
                self.assertEqual(attached.get_filename(), "Zahlen März 2026.bin")
                self.assertEqual(attached.get_content_disposition(), "attachment")
                self.assertEqual(attached.get_payload(decode=True), BINARY)
        self.assertEqual(len(message_ids), 1, message_ids)

    def test_a_reply_threads_under_the_message_it_answers(self):
        original_id = f"orig-{self.tag}@example.org"
        original = EmailMessage()
        original["From"] = "Bob Sender <bob@example.org>"
        original["To"] = servers.user
        original["Subject"] = f"Plans {self.tag}"
        original["Message-ID"] = f"<{original_id}>"
        original["References"] = "<root@example.org> <mid@example.org>"
        original["In-Reply-To"] = "<mid@example.org>"
        original.set_content("Shall we meet?\n")
        servers.append("INBOX", original.as_bytes())
        record = next(m for m in self.sync_inbox() if m["message_id"] == original_id)
        self.assertEqual(record["references"], ["root@example.org", "mid@example.org"])

        subject = f"Re: Plans {self.tag}"
        events = self.send(engine.draft(to=servers.user, subject=subject, body="Yes.\n"),
                           reply_to=record)
        self.assertEqual([e["event"] for e in events], ["Delivered", "Finished"], events)
        parsed = email.message_from_bytes(received(servers.user, subject),
                                          policy=email.policy.default)
        self.assertEqual(parsed["In-Reply-To"], f"<{original_id}>")
        self.assertEqual(parsed["References"].split(),
                         ["<root@example.org>", "<mid@example.org>", f"<{original_id}>"])

        # Read back by the engine, the reply belongs to the thread it answered.
        reply = next(m for m in self.sync_inbox() if m["subject"] == subject)
        self.assertEqual(reply["thread_key"], "root@example.org")
        self.assertEqual(reply["references"],
                         ["root@example.org", "mid@example.org", original_id])

    def test_a_failed_send_reports_why(self):
        refused = self.send(engine.draft(to=servers.user, cc="nobody@[127.0.0.1]",
                                         subject=f"Refused {self.tag}", body="x"))
        text = engine.failure(refused)
        self.assertEqual(refused[0]["label"], "smtp")
        # The server's own reply, code and text, reaches the user.
        self.assertEqual(text, "connection failed: RCPT failed: 550 (550 5.1.1 "
                               "<nobody@[127.0.0.1]>: Recipient address rejected: local delivery "
                               "is disabled)")

        with mailservers.RefusedPort() as refused:
            closed = self.send(engine.draft(to=servers.user, subject="x", body="y"),
                               account=dict(self.account, smtp_host=refused.host,
                                            smtp_port=refused.port))
        self.assertEqual(engine.failure(closed), "connection refused — check the host and port")
        self.assertEqual(closed[0]["label"], "smtp")


if __name__ == "__main__":
    unittest.main()
