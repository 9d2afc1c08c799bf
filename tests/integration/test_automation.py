"""Scripts reach a running Mail from outside: vexa-mail-ctl over the local endpoint, and the
headless driver, give the same answers and refusals; archiving and starring from a script reach
the IMAP server; an invitation handed over becomes a draft that is sent with its calendar part."""
import email
import email.policy
import json
import os
import subprocess
import time
import unittest

import harness
import mailservers
from test_document import message_key

CTL = os.environ.get("VEXA_MAIL_CTL", "vexa-mail-ctl")
BOB = "bob@example.test"
ICS = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Example//Planner//EN\r\nMETHOD:REQUEST\r\n"
       "BEGIN:VEVENT\r\nUID:review-42@example.test\r\nDTSTART:20270105T100000Z\r\n"
       "DTEND:20270105T110000Z\r\nSUMMARY:Design review\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n")


def ctl(home, *args, timeout=120):
    """(exit status, the answer, standard error) of one vexa-mail-ctl call."""
    proc = subprocess.run([CTL, *args], capture_output=True, text=True, timeout=timeout,
                          env=home.env())
    answer = json.loads(proc.stdout) if proc.stdout.strip() else None
    return proc.returncode, answer, proc.stderr


def start(home, args=(), extra_env=None):
    """A running app whose endpoint is up."""
    session = harness.Session(home, args=args, extra_env=extra_env)
    session.command({"frames": 1})
    socket = os.path.join(home.runtime, "io.vexa.mail.sock")
    deadline = time.monotonic() + 20
    while not os.path.exists(socket):
        if time.monotonic() > deadline:
            session.kill()
            raise AssertionError("the endpoint never appeared")
        time.sleep(0.05)
    return session


class SampleAutomation(unittest.TestCase):
    def setUp(self):
        self.home = harness.Home()
        self.session = start(self.home, ["--scene", "wide"])

    def tearDown(self):
        self.session.close()
        self.home.cleanup()

    def test_not_running_is_said_plainly(self):
        other = harness.Home()
        try:
            code, answer, err = ctl(other, "resources")
        finally:
            other.cleanup()
        self.assertEqual((code, answer), (3, None))
        self.assertIn("Mail is not running", err)
        self.assertEqual(ctl(self.home, "dance")[0], 2)
        self.assertEqual(ctl(self.home, "invoke", "mail.action", "{nope")[0], 2)

    def test_refusals_are_the_same_by_socket_and_by_driver(self):
        tree = ctl(self.home, "resources")[1]["resources"]
        inbox = next(c for c in tree["children"] if c["address"] == "mail.folder:inbox")
        message = inbox["children"][0]["children"][0]["address"]
        mid = message.split(":", 1)[1]
        unloaded = "00000000-0000-4000-8000-000000000000"
        cases = [
            (("act", "mail.mailbox", "refresh"), "No connected mail account is available"),
            (("invoke", "mail.operation", '{"RevealFolder":{"folder":"Archive"}}'),
             "folder no longer exists"),
            (("invoke", "mail.operation", '{"RevealAccount":{"id":"nobody"}}'),
             "account no longer exists"),
            (("invoke", "mail.operation", json.dumps({"RevealMessage": {"id": mid}}), "--admission",
              "view"), "Open message must use the admitted mutable operation path"),
            (("invoke", "mail.operation", '{"InspectMessage":{"id":"nope"}}'), "invalid message id"),
            (("invoke", "mail.operation", json.dumps({"Reply": {"id": unloaded}})),
             "message is no longer loaded"),
            (("invoke", "mail.operation",
              json.dumps({"SaveAttachment": {"message_id": mid, "index": 0}}), "--admission",
              "view"), "Save attachment must use the admitted portal operation path"),
            (("act", "mail.mailbox", "archive-messages", json.dumps({"ids": ["m"] * 257})),
             "ids takes at most 256 items"),
            (("act", "mail.mailbox", "archive-messages", json.dumps({"ids": ["m" * 129]})),
             "ids[0] is longer than 128 characters"),
            (("act", "mail.mailbox", "archive-messages", '{"ids":[""]}'),
             "ids[0] is shorter than 1 characters"),
            (("invoke", "mail.operation", '"Dance"'),
             'invalid mail operation: unknown or incomplete variant "Dance"'),
            (("act", message, "fly"), f"{message} has no action \"fly\""),
        ]
        for args, error in cases:
            with self.subTest(args=args[:3]):
                code, answer, err = ctl(self.home, *args)
                self.assertEqual((code, answer["error"]), (1, error), err)
                self.assertIn(error, err)
                if args[0] == "act":
                    command = {"address": args[1], "action": args[2],
                               "args": json.loads(args[3]) if len(args) > 3 else {}}
                else:
                    command = {"type": args[1], "value": json.loads(args[2])}
                    if len(args) > 3:
                        command["admission"] = args[4]
                driven = self.session.command({"invoke": command})
                self.assertEqual((driven["ok"], driven["error"]), (False, error))
        # Nothing of that changed anything.
        self.assertEqual(ctl(self.home, "resources")[1]["resources"], tree)

    def test_changes_and_searches_from_outside(self):
        code, found, _ = ctl(self.home, "search", "LISBON agenda", "--limit", "2")
        self.assertEqual(code, 0)
        first = found["results"][0]
        self.assertTrue(first["address"].startswith("mail.message:"))
        self.assertEqual(first["action"]["type"], "mail.operation")
        code, answer, err = ctl(self.home, "act", first["address"], "star")
        self.assertEqual(code, 0, err)
        resolved = ctl(self.home, "resolve", first["address"])[1]["resource"]
        self.assertTrue(resolved["label"].startswith("★ "), resolved["label"])
        # The driver sees the same tree.
        path = self.home.path("tree.json")
        self.assertTrue(self.session.command({"resources": path})["ok"])
        with open(path) as f:
            self.assertEqual(json.load(f), ctl(self.home, "resources")[1]["resources"])
        # A script saves an attachment: the picker asks where, the answer names what was saved.
        tree = ctl(self.home, "resources")[1]["resources"]
        attachment = first_with(tree, lambda n: n["kind"] == "mail.attachment" and any(
            a["id"] == "save" and a["available"] for a in n["actions"]))
        self.assertIsNotNone(attachment, "the sample shows a downloaded attachment")
        destination = self.home.path("saved-from-script")
        saving = subprocess.Popen([CTL, "act", attachment["address"], "save"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                  env=self.home.env())
        deadline = time.monotonic() + 20
        while "Choose where to save the attachment" not in harness.statuses(self.session.lines):
            self.assertLess(time.monotonic(), deadline, "the save never asked where")
            self.session.command({"frames": 1})
        self.assertTrue(self.session.command({"pick": {"path": destination}})["ok"])
        out, err = saving.communicate(timeout=60)
        self.assertEqual(saving.returncode, 0, err)
        self.assertEqual(json.loads(out)["result"]["address"], attachment["address"])
        self.assertGreater(os.path.getsize(destination), 0)

        # What the search hands back opens the message (and marks it read).
        code, answer, err = ctl(self.home, "invoke", "mail.operation",
                                json.dumps(first["action"]["value"]), "--admission", "mutable")
        self.assertEqual(code, 0, err)


def first_with(node, wanted):
    if wanted(node):
        return node
    for child in node.get("children", []):
        found = first_with(child, wanted)
        if found is not None:
            return found
    return None


class LiveAutomation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servers = mailservers.MailServers(extra_users=(BOB,))
        cls.servers.start()

    @classmethod
    def tearDownClass(cls):
        cls.servers.stop()

    def setUp(self):
        s = self.servers
        s.clear()
        self.home = harness.Home()
        # Any port but 465 upgrades with STARTTLS.
        self.home.add_account(email=s.user, password=s.password, display_name="Ada",
                              imap_host="localhost", imap_port=s.imap_port,
                              smtp_host="localhost", smtp_port=s.smtp_starttls_port)

    def tearDown(self):
        self.home.cleanup()

    def live(self):
        session = start(self.home, extra_env={"SSL_CERT_FILE": self.servers.ca_file})
        self.addCleanup(session.close)
        self.assertTrue(session.command({"wait_idle": 20000})["idle"])
        return session

    def uid_of(self, mailbox, message_id):
        conn = self.servers.imap()
        try:
            conn.select(mailbox)
            _, data = conn.uid("SEARCH", "HEADER", "Message-ID", message_id)
            found = data[0].split()
            return int(found[-1]) if found else None
        finally:
            conn.logout()

    def test_archiving_and_starring_from_a_script_reach_the_server(self):
        s = self.servers
        for n in ("first", "second"):
            m = email.message.EmailMessage()
            m["From"], m["To"], m["Subject"] = "Bob <bob@example.test>", s.user, n
            m["Message-ID"] = f"<{n}@t>"
            m.set_content("Hello\n")
            s.append("INBOX", m.as_bytes())
        session = self.live()
        first = "mail.message:" + message_key("first@t")
        self.assertEqual(ctl(self.home, "act", first, "star")[0], 0)
        code, answer, err = ctl(self.home, "act", "mail.mailbox", "archive-messages",
                                json.dumps({"ids": [message_key("first@t")]}))
        self.assertEqual(code, 0, err)
        self.assertTrue(session.command({"wait_idle": 20000})["idle"])
        uid = self.uid_of("Archive", "first@t")
        self.assertIsNotNone(uid, "the script's archive reached the server")
        self.assertIn("\\Flagged", s.flags("Archive", uid))
        self.assertIsNone(self.uid_of("INBOX", "first@t"))
        self.assertIsNotNone(self.uid_of("INBOX", "second@t"))

    def test_an_invitation_is_sent_with_its_calendar_part(self):
        session = self.live()
        args = {"to": BOB, "subject": "Design review", "body": "Join us on Tuesday.",
                "calendar_ics": ICS}
        code, answer, err = ctl(self.home, "act", "mail.mailbox", "prepare-calendar-invitation",
                                json.dumps(args))
        self.assertEqual(code, 0, err)
        self.assertEqual(answer["result"]["address"], "mail.draft:current")
        session.command({"frames": 1})
        self.assertIn("Invitation prepared — review it before sending",
                      harness.statuses(session.lines))
        self.assertTrue(session.command({"semantic": {"id": "mail.compose:send"}})["accepted"])
        self.assertTrue(session.command({"wait_idle": 30000})["idle"])
        sent = self.servers.received(BOB, "Design review")
        calendars = [p for p in sent.walk() if p.get_content_type() == "text/calendar"]
        self.assertEqual(len(calendars), 1)
        self.assertEqual(calendars[0].get_param("method"), "REQUEST")
        self.assertEqual(calendars[0].get_filename(), "invitation.ics")
        self.assertEqual(calendars[0].get_payload(decode=True).decode(), ICS)


if __name__ == "__main__":
    unittest.main()
