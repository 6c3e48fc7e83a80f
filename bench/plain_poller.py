#!/usr/bin/env python3
"""A plain poller at the companion's champion-select pace, to compare CPU with: reads the client's
session over one kept-alive session with Python's requests, 200 ms after each answer, and parses it.
Usage: plain_poller.py LOCKFILE"""
import sys
import time

import requests
import urllib3

urllib3.disable_warnings()  # the client's certificate is its own, as the companion knows

name, pid, port, token, protocol = open(sys.argv[1], encoding="utf-8").read().split(":")
session = requests.Session()
session.auth = ("riot", token)
session.verify = False
url = f"https://127.0.0.1:{port}/lol-champ-select/v1/session"
while True:
    try:
        reply = session.get(url, timeout=5)
        if reply.status_code == 200:
            reply.json()
    except requests.RequestException:
        pass
    time.sleep(0.2)
