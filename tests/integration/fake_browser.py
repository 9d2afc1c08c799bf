#!/usr/bin/env python3
"""Stands in for the user's browser as VEXA_MAIL_BROWSER_COMMAND during the OAuth sign-in.

Started with the authorization URL as its only argument, it checks the URL, then plays the
provider's redirect to the loopback listener: an icon request first (browsers ask for one), then
the redirect itself. FAKE_BROWSER_MODE picks the redirect:
    code         (default) code=FAKE_BROWSER_CODE and the state the URL carried
    wrong_state  the code with another state, then the right one (which must find nobody)
    deny         error=access_denied
What it saw goes to FAKE_BROWSER_LOG as JSON: the URL, its query, and each answer (status, body,
or the connection error). A URL that fails the checks is turned into an error redirect naming the
fault, so the test fails at once instead of waiting for the time-out.
"""
import http.client
import json
import os
import sys
import urllib.parse

AUTHORIZE = {
    "https://accounts.google.com/o/oauth2/v2/auth": ["client_id", "response_type", "redirect_uri",
                                                     "scope", "code_challenge",
                                                     "code_challenge_method", "state",
                                                     "access_type", "prompt"],
    "https://login.microsoftonline.com/common/oauth2/v2.0/authorize": [
        "client_id", "response_type", "redirect_uri", "scope", "code_challenge",
        "code_challenge_method", "state"],
}


def problems(url, pairs):
    endpoint = url.split("?", 1)[0]
    names = [n for n, _ in pairs]
    query = dict(pairs)
    found = []
    if endpoint not in AUTHORIZE:
        found.append("unknown endpoint " + endpoint)
    elif [n for n in names if n != "login_hint"] != AUTHORIZE[endpoint]:
        found.append("parameters " + ",".join(names))
    if query.get("response_type") != "code" or query.get("code_challenge_method") != "S256":
        found.append("not a PKCE code request")
    if len(query.get("code_challenge", "")) != 43 or len(query.get("state", "")) != 22:
        found.append("challenge or state of the wrong length")
    redirect = urllib.parse.urlsplit(query.get("redirect_uri", ""))
    if redirect.scheme != "http" or redirect.hostname != "127.0.0.1" or redirect.path != "/oauth":
        found.append("redirect URI " + query.get("redirect_uri", ""))
    return found


def visit(port, target):
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        conn.request("GET", target)
        response = conn.getresponse()
        answer = {"target": target, "status": response.status,
                  "content_type": response.getheader("Content-Type"),
                  "body": response.read().decode("utf-8", "replace")}
        conn.close()
        return answer
    except OSError as e:
        return {"target": target, "error": str(e)}


def main():
    url = sys.argv[1]
    pairs = urllib.parse.parse_qsl(url.split("?", 1)[1] if "?" in url else "",
                                   keep_blank_values=True)
    query = dict(pairs)
    port = urllib.parse.urlsplit(query.get("redirect_uri", "")).port or 0
    mode = os.environ.get("FAKE_BROWSER_MODE", "code")
    code = os.environ.get("FAKE_BROWSER_CODE", "4/0Afake-code")
    state = query.get("state", "")

    def redirect(**params):
        return "/oauth?" + urllib.parse.urlencode(params)

    found = problems(url, pairs)
    answers = [visit(port, "/favicon.ico")]
    if found:
        answers.append(visit(port, redirect(error="fake_browser: " + "; ".join(found))))
    elif mode == "deny":
        answers.append(visit(port, redirect(error="access_denied")))
    elif mode == "wrong_state":
        answers.append(visit(port, redirect(code=code, state=state[::-1])))
        answers.append(visit(port, redirect(code=code, state=state)))
    else:
        answers.append(visit(port, redirect(code=code, state=state, scope="mail")))

    log = os.environ.get("FAKE_BROWSER_LOG")
    if log:
        # Renamed into place: the test polls for the file and must never read half of it.
        with open(log + ".part", "w") as f:
            json.dump({"url": url, "pairs": pairs, "problems": found, "answers": answers}, f)
        os.replace(log + ".part", log)


if __name__ == "__main__":
    main()
