#!/usr/bin/env python3
"""Stand-in of the station's network-card script.

The real script describes the machine's cards in the netplan directory and applies what the
station wrote there. This one only records what it was given: one JSON line per run, appended to
./cnt_net/upnetcard-log.jsonl of the working directory, holding its arguments, the netplan
directory it would have used and the two card files as it found them. It changes no network
setting and writes nothing else.
"""
import json
import os
import sys

CARD_FILES = ("netplan_prejson.txt", "wifi_prejson.txt")


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


def main():
    netplan = os.environ.get("MOLDEYE_NETPLAN_DIR") or "/etc/netplan"
    entry = {
        "argv": sys.argv[1:],
        "cwd": os.getcwd(),
        "netplan": netplan,
        "files": {name: read(os.path.join(netplan, name)) for name in CARD_FILES},
    }
    os.makedirs("cnt_net", exist_ok=True)
    with open(os.path.join("cnt_net", "upnetcard-log.jsonl"), "a", encoding="utf-8") as log:
        log.write(json.dumps(entry, ensure_ascii=False) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
