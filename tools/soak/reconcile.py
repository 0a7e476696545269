#!/usr/bin/env python3
"""Reconciliation of a soak run (scripts/soak.sh): every cycle the board started is looked for in
what the peers logged and the station stored.

  reconcile.py OUTDIR

Reads OUTDIR/board.log (the board's command log and the machine's cycles), faults.log,
samples.log, agent.jsonl (the stand-in agent's requests) and OUTDIR/final (the record, statistics
and temperature files with their daily archives read with the sqlite3 program, time.txt,
restime.txt, count.txt, the listing of ./alarmimage). The station's day clock runs ahead of the
system clock by what the faults.log's "clock" lines say (the boundary faults). Prints the report;
exits 1 when a cycle was lost outside a station kill, a stuck part was not caught, an NG is not
accounted for, a record row the agent heard of is in no record file or in another day's, a day is
archived twice or not at all, or the statistics or counters disagree with the verdicts.
"""
import json
import os
import re
import subprocess
import sys
import time

CLAMP, ALARM = 0x1, 0x4


def read_lines(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return [l.rstrip("\n") for l in f]
    except OSError:
        return []


def sqlite(db, sql):
    if not os.path.exists(db):
        return None
    r = subprocess.run(["sqlite3", "-separator", "\t", db, sql], capture_output=True, text=True)
    if r.returncode != 0:
        return None
    return [l.split("\t") for l in r.stdout.splitlines()]


def hms(ms):
    return time.strftime("%H:%M:%S", time.localtime(ms / 1000)) + ".%03d" % (ms % 1000)


def day_of(ms):
    """The calendar day of `ms`, "yyyy-MM-dd"."""
    return time.strftime("%Y-%m-%d", time.localtime(ms / 1000))


def production_day(ms):
    """The production day (08:00 to 08:00) that `ms` falls in, by the date it began."""
    lt = time.localtime(ms / 1000)
    return day_of(ms - (86400000 if lt.tm_hour < 8 else 0))


def near_0800(ms, seconds=10):
    """Whether `ms` lies within `seconds` of an 08:00."""
    lt = time.localtime(ms / 1000)
    d = abs(lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec - 8 * 3600)
    return min(d, 86400 - d) <= seconds


def next_day(day):
    return day_of(int(time.mktime(time.strptime(day + " 12", "%Y-%m-%d %H"))) * 1000 + 86400000)


def archive_files(folder):
    """(day, path, again) of the daily archives in `folder`: "<day>.db", or "<day>_N.db" (again)
    for a day archived once more under its date."""
    files = []
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        m = re.match(r"^(\d{4}-\d{2}-\d{2})(_\d+)?\.db$", name)
        if m:
            files.append((m.group(1), os.path.join(folder, name), bool(m.group(2))))
    return files


def read_text(path):
    try:
        with open(path, encoding="latin-1") as f:
            return f.read().strip()
    except OSError:
        return None


class Board:
    def __init__(self, lines):
        self.idle = 0x4
        self.cycles = []   # (ms, number, stuck)
        self.cmds = []     # (ms, command, value)
        self.doors = []
        self.stop = None
        self.events = []   # unplug / plug
        self.late = []     # (ms, how late the open mould reached the station, ms)
        self.closed_late = []  # (ms, how late the closed mould reached the station, ms)
        for l in lines:
            p = l.split()
            if len(p) < 2 or not p[0].isdigit():
                continue
            ms, kind = int(p[0]), p[1]
            if kind == "start":
                self.idle = int(p[3], 16)
            elif kind == "cycle":
                self.cycles.append((ms, int(p[2]), p[3] == "stuck"))
            elif kind == "cmd":
                self.cmds.append((ms, int(p[2]), int(p[3], 16)))
            elif kind == "door":
                self.doors.append(ms)
            elif kind == "shown-late" and len(p) > 2 and p[2].isdigit():
                self.late.append((ms, int(p[2])))
            elif kind == "closed-late" and len(p) > 2 and p[2].isdigit():
                self.closed_late.append((ms, int(p[2])))
            elif kind in ("unplug", "plug"):
                self.events.append((ms, kind))
            elif kind == "stop":
                self.stop = ms
        self.cmds.sort()

    def verdicts(self, kill_times=()):
        """Per cycle the verdict its output words gave: NG (alarm raised), OK (the clamp blocked at
        the cycle start and permitted again) or None (the station never answered the cycle).
        Words after a station kill inside the cycle come from the restarted station clearing its
        outputs, not from a judgement of this cycle."""
        out = []
        words = [(ms, v ^ self.idle) for ms, c, v in self.cmds if c == 1]
        j = 0
        for i, (t, n, stuck) in enumerate(self.cycles):
            end = self.cycles[i + 1][0] if i + 1 < len(self.cycles) else (self.stop or 1 << 62)
            while j < len(words) and words[j][0] < t:
                j += 1
            # A clamp already blocked when the mould opened (a camera wait) counts as the cycle's block.
            before = words[j - 1][1] if j > 0 else 0
            k, blocked, ok, ng = j, bool(before & CLAMP) and not before & ALARM, False, False
            while k < len(words) and words[k][0] < end:
                if any(t <= kt < words[k][0] for kt in kill_times):
                    break
                a = words[k][1]
                if a & ALARM:
                    ng = True
                if a & CLAMP:
                    blocked = True
                elif blocked and not a & ALARM:
                    ok = True
                k += 1
            out.append((t, n, stuck, "NG" if ng else "OK" if ok else None))
        return out

    def never_blocked(self):
        """The cycles the machine could clamp on without any word blocking the clamp first: the clamp
        permitted when the mould opened and no word from anyone (a station killed and restarted
        included) blocked it before the machine had clamped and opened the next mould."""
        words = [(ms, v ^ self.idle) for ms, c, v in self.cmds if c == 1]
        out = set()
        j = 0
        for i, (t, n, stuck) in enumerate(self.cycles):
            if i + 1 >= len(self.cycles):
                break
            end = self.cycles[i + 1][0]
            while j < len(words) and words[j][0] < t:
                j += 1
            before = words[j - 1][1] if j > 0 else CLAMP
            if before & CLAMP:
                continue
            if not any(w & CLAMP for ms, w in words[j:] if ms < end):
                out.add(n)
        return out


class Faults:
    def __init__(self, lines):
        self.spans = []      # (start, end, kind)
        self.starts = []     # station starts (ms)
        self.died = []       # (ms, text)
        self.run_end = None
        self.cameras = 0     # network cameras that served the machine's scenes
        self.camera_kills = []  # [start, end, camera (1-based)]
        self.counts = []     # (ms, [totals per camera]) of count.txt as the rig saw it
        self.shots = []      # (start, end) of the rig's looks at the screen: no fault, but named
        self.clocks = []     # (ms, seconds): the station's day clock from then on runs this far ahead
        open_ = {}
        for l in lines:
            p = l.split()
            if len(p) < 2 or not p[0].isdigit():
                continue
            ms, kind = int(p[0]), p[1]
            if kind == "fault" and "skipped" not in l:
                open_[p[2]] = ms
                self.spans.append([ms, None, p[2]])
                if p[2] == "camera-kill" and len(p) > 4:
                    self.camera_kills.append((self.spans[-1], int(p[4])))
            elif kind == "end":
                for s in reversed(self.spans):
                    if s[2] == p[2] and s[1] is None:
                        s[1] = ms
                        break
            elif kind == "station-start":
                self.starts.append(ms)
                if "count.txt" in p:
                    nums = p[p.index("count.txt") + 1:]
                    if nums and all(x.isdigit() for x in nums):
                        self.counts.append((ms, [int(x) for x in nums[0::2]]))
            elif kind == "count.txt":
                if len(p) > 2 and all(x.isdigit() for x in p[2:]):
                    self.counts.append((ms, [int(x) for x in p[2::2]]))
            elif kind == "station-died":
                self.died.append((ms, " ".join(p[1:])))
                self.spans.append([ms, ms, "station-died"])
            elif kind == "screenshot" and len(p) > 2 and p[2].isdigit():
                self.shots.append((int(p[2]), ms))
            elif kind == "cameras-serving":
                self.cameras = int(p[2])
            elif kind == "clock" and len(p) > 2 and re.match(r"^-?\d+$", p[2]):
                self.clocks.append((ms, int(p[2])))
            elif kind == "run-end":
                self.run_end = ms
        for s in self.spans:
            if s[1] is None:
                s[1] = self.run_end or s[0]
        self.camera_kills = [(s[0], s[1], camera) for s, camera in self.camera_kills]

    def day_clock(self, ms):
        """What the station's day clock read at `ms` of the system clock."""
        offset = 0
        for at, seconds in self.clocks:
            if at <= ms:
                offset = seconds
        return ms + offset * 1000

    def nearest(self, ms):
        best = None
        for a, b, kind in self.spans + [(a, b, "rig screenshot") for a, b in self.shots]:
            d = 0 if a <= ms <= b else min(abs(ms - a), abs(ms - b))
            if best is None or d < best[0]:
                best = (d, kind, a)
        if best is None:
            return "no fault"
        d, kind, a = best
        where = "during" if d == 0 else "%.1f s from" % (d / 1000)
        return "%s %s at %s" % (where, kind, hms(a))


def record_rows(final):
    """Every row of the operation record's files: RECORD.db (its day in time.txt) and the daily
    archives in ./RECORD. Per row: the day-clock ms it names (its file's day and its "hh.mm.ss"; a
    row whose time is below the one before it in the file was made after midnight, before that
    day's archive), its time, its text, the file and the file's day."""
    files = archive_files(os.path.join(final, "RECORD"))
    today = read_text(os.path.join(final, "time.txt"))
    if today and os.path.exists(os.path.join(final, "RECORD.db")):
        files.append((today, os.path.join(final, "RECORD.db"), False))
    rows = []
    for day, path, again in files:
        d, before = day, None
        for r in sqlite(path, "SELECT recordtime, remarks FROM RECORD ORDER BY rowid") or []:
            if len(r) < 2:
                continue
            if before is not None and r[0] < before:
                d = next_day(d)
            before = r[0]
            try:
                ms = int(time.mktime(time.strptime(d + " " + r[0], "%Y-%m-%d %H.%M.%S"))) * 1000
            except ValueError:
                continue
            rows.append((ms, r[0], r[1], os.path.relpath(path, final), day))
    return files, rows


def find_key(value, key):
    """The first value of `key` anywhere in a JSON value."""
    if isinstance(value, dict):
        if key in value:
            return value[key]
        value = list(value.values())
    if isinstance(value, list):
        for v in value:
            found = find_key(v, key)
            if found is not None:
                return found
    return None


def alarm_images(listing):
    """NG images from `ls -lR --time-style=+%s alarmimage`: (camera, pass, mtime ms, name)."""
    images, folder = [], None
    for l in listing:
        m = re.match(r"^(.*):$", l)
        if m:
            folder = m.group(1)
            continue
        if not folder or not l.endswith(".jpg"):
            continue
        f = re.search(r"camera(\d+)/+detect(\d+)/+(NG|OK)$", folder)
        if not f:
            continue
        p = l.split()
        images.append((int(f.group(1)), int(f.group(2)), f.group(3), int(p[5]) * 1000, p[6]))
    return images


def camera_events(final):
    """From the station's log: (ms, camera, "absent" | "found") for a camera that did not open at a
    start and for its finding later."""
    events = []
    folder = os.path.join(final, "station-log")
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    for name in names:
        for l in read_lines(os.path.join(folder, name)):
            m = re.match(r"^\[\w+ (\d{8}-\d{6})\.(\d{3}) [^\]]*\] camera (\d+) .*?(did not open at start|found: )", l)
            if not m:
                continue
            ms = int(time.mktime(time.strptime(m.group(1), "%Y%m%d-%H%M%S"))) * 1000 + int(m.group(2))
            events.append((ms, int(m.group(3)), "absent" if m.group(4).startswith("did") else "found"))
    return sorted(set(events))


def slope_per_hour(points):
    n = len(points)
    if n < 3:
        return None
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    if sxx == 0:
        return None
    return sum((x - mx) * (y - my) for x, y in points) / sxx * 3600000.0


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    final = os.path.join(out, "final")
    board = Board(read_lines(os.path.join(out, "board.log")))
    faults = Faults(read_lines(os.path.join(out, "faults.log")))
    problems = []
    report = []
    say = report.append

    # A kill window runs from the kill to the first cycle the restarted station answered.
    kills = [s for s in faults.spans if s[2] in ("station-kill", "station-died")]
    cycles = board.verdicts([a for a, b, kind in kills])
    windows = []
    for a, b, kind in kills:
        answered = [t for t, n, st, v in cycles if t > b and v]
        windows.append((a, answered[0] if answered else (faults.run_end or b), kind))

    def in_kill(t):
        return any(a - 2500 <= t <= b for a, b, _ in windows)

    # A camera that was down when the station (re)started: the station starts without it, keeps the
    # clamp blocked and looks for it every second; once found, a clean Mold pass opens the clamp.
    # The cycles of that time are lost to the camera, not to the kill or the station.
    events = camera_events(final)
    absent = []   # (start ms, camera, found ms or None, ready ms, killed span or None)
    starts = sorted(faults.starts)
    for k, st in enumerate(starts):
        until = starts[k + 1] if k + 1 < len(starts) else (faults.run_end or 1 << 62)
        for ms, cam, what in events:
            if what != "absent" or not st <= ms < until or any(a[0] == st and a[1] == cam for a in absent):
                continue
            found = next((f for f, c, w in events if w == "found" and c == cam and ms <= f < until), None)
            ready = next((t for t, n, s_, v in cycles if found and t > found and v), None) if found else None
            killed = next(((a, b) for a, b, c in faults.camera_kills if c == cam and a <= st <= b + 1000), None)
            absent.append((st, cam, found, ready or found or until, killed))

    def in_absent(t):
        return any(st <= t <= ready for st, cam, found, ready, killed in absent)

    # While the board's cable is out the station cannot see the machine: cycles from the unplug to
    # the station's reopening of the port (it tries about once a second) cannot be answered.
    unplugs = [(a, b + 1500) for a, b, kind in faults.spans if kind == "unplug"]

    def in_unplug(t):
        return any(a <= t <= b for a, b in unplugs)

    if not cycles:
        problems.append("the board started no cycle (the station never let the machine clamp)")
    # A cycle the machine started in its last seconds may have had no time for its verdict.
    if cycles and cycles[-1][3] is None and board.stop and board.stop - cycles[-1][0] < 5000:
        say("cycle %d at %s was cut by the end of the run" % (cycles[-1][1], hms(cycles[-1][0])))
        cycles = cycles[:-1]
    n_ok = sum(1 for c in cycles if c[3] == "OK")
    n_ng = sum(1 for c in cycles if c[3] == "NG")
    lost = [c for c in cycles if c[3] is None]
    lost_camera = [c for c in lost if in_absent(c[0])]
    lost = [c for c in lost if not in_absent(c[0])]
    lost_kill = [c for c in lost if in_kill(c[0])]
    lost_unplug = [c for c in lost if not in_kill(c[0]) and in_unplug(c[0])]
    lost_other = [c for c in lost if not in_kill(c[0]) and not in_unplug(c[0])]
    stuck = [c for c in cycles if c[2]]
    caught = [c for c in stuck if c[3] == "NG"]
    # Missed: judged OK, or never answered while the clamp stayed permitted until the machine had
    # clamped on the part (a station killed or a board unplugged at the opening included).
    clamped_on = board.never_blocked()
    missed = [c for c in stuck if c[3] == "OK" or (c[3] is None and c[1] in clamped_on)]
    false_ng = [c for c in cycles if not c[2] and c[3] == "NG"]
    say("cycles started by the board: %d (%d with a stuck part)" % (len(cycles), len(stuck)))
    say("verdicts by output word: OK %d, NG %d, none %d" % (n_ok, n_ng, len(lost)))
    say("stuck parts: %d caught (NG, clamp withheld), %d missed (clamp permitted), %d in lost cycles"
        % (len(caught), len(missed), sum(1 for c in stuck if c[3] is None and c not in missed)))
    say("good cycles judged NG: %d" % len(false_ng))
    say("faults: " + ", ".join("%s at %s" % (k, hms(a)) for a, b, k in faults.spans) if faults.spans else "faults: none")
    say("station starts: %d" % len(faults.starts))
    # The machine keeps the mould open until the board has shown it to the station; a board
    # starved of the processor makes it wait (the cycle is then judged late, not lost).
    if board.late:
        say("open mould shown late by the board: %d cycles, longest %.1f s (at %s)"
            % (len(board.late), max(d for _, d in board.late) / 1000, hms(max(board.late, key=lambda x: x[1])[0])))
    # Nor does it open again before the board has shown the station the closed mould.
    if board.closed_late:
        say("closed mould shown late by the board: %d cycles, longest %.1f s (at %s)"
            % (len(board.closed_late), max(d for _, d in board.closed_late) / 1000,
               hms(max(board.closed_late, key=lambda x: x[1])[0])))
    for ms, text in faults.died:
        problems.append("station ended by itself at %s (%s)" % (hms(ms), text))

    def stuck_tag(n, st):
        return " (stuck, clamp permitted)" if any(c[1] == n for c in missed) else " (stuck)" if st else ""
    say("lost inside a station kill: %d" % len(lost_kill))
    for t, n, st, v in lost_kill:
        say("  cycle %d at %s%s: %s" % (n, hms(t), stuck_tag(n, st), faults.nearest(t)))
    say("cameras down at a station start: %d" % len(absent))
    for st, cam, found, ready, killed in absent:
        why = ("killed at %s, serving again at %s" % (hms(killed[0]), hms(killed[1])) if killed
               else "not killed by the soak")
        if found:
            say("  camera %d down when the station started at %s (%s): started without it, clamp blocked;"
                " found at %s (%.1f s after the start)" % (cam, hms(st), why, hms(found), (found - st) / 1000))
        else:
            say("  camera %d down when the station started at %s (%s): started without it, clamp blocked, never found"
                % (cam, hms(st), why))
            if killed:
                problems.append("camera %d, down at the station start at %s, was not found again after it was back at %s"
                                % (cam, hms(st), hms(killed[1])))
            else:
                problems.append("camera %d did not open at the station start at %s and was never found (no soak fault)"
                                % (cam, hms(st)))
    say("lost while a camera down at the start was looked for: %d" % len(lost_camera))
    for t, n, st, v in lost_camera:
        cam = next(c for s_, c, f, r, k in absent if s_ <= t <= r)
        say("  cycle %d at %s%s: camera %d not found yet" % (n, hms(t), stuck_tag(n, st), cam))
    say("lost while the board was unplugged: %d" % len(lost_unplug))
    for t, n, st, v in lost_unplug:
        say("  cycle %d at %s%s: %s" % (n, hms(t), stuck_tag(n, st), faults.nearest(t)))
    say("lost elsewhere: %d" % len(lost_other))
    for t, n, st, v in lost_other:
        say("  cycle %d at %s%s: %s" % (n, hms(t), stuck_tag(n, st), faults.nearest(t)))
        problems.append("cycle %d at %s lost (%s)" % (n, hms(t), faults.nearest(t)))
    if not faults.cameras and stuck:
        say("  no network camera served the scenes: stuck parts cannot be seen and are not judged")
        missed = []
    for t, n, st, v in missed:
        problems.append("stuck part of cycle %d at %s missed (%s)" % (n, hms(t), faults.nearest(t)))
    for t, n, st, v in false_ng:
        say("  good cycle %d at %s judged NG (%s)" % (n, hms(t), faults.nearest(t)))

    # The image settings the station ran with: positions 8 of system1 and 4 of system2.
    def setting(row, pos):
        r = sqlite(os.path.join(final, "PARAM.db"), "SELECT value FROM sysparam WHERE name = '%s'" % row) or []
        v = r[0][0].split() if r and r[0] else []
        return int(v[pos - 1]) if len(v) >= pos else 0
    ok_images, ng_images_kept = setting("system1", 8), setting("system2", 4)
    say("result images kept: OK %d, NG %d" % (ok_images, ng_images_kept))
    # NG: record rows, alarm images, agent alarm reports, one per alarm stop.
    record_files, rows = record_rows(final)
    alarm_rows = [r for r in rows if re.search(r"(Alarm|报警|報警|アラーム)$", r[2])]
    images = alarm_images(read_lines(os.path.join(final, "alarmimage.ls")))
    ng_images = [i for i in images if i[2] == "NG"]
    agent = []
    for l in read_lines(os.path.join(out, "agent.jsonl")):
        try:
            agent.append(json.loads(l))
        except ValueError:
            pass

    def route(name):
        return [a for a in agent if a.get("path", "").endswith("/" + name)]

    alarm_starts = route("alarm_starttiming")
    alarm_pictures = route("alarmpicture")
    detect_reports = route("detectonceinfo")
    say("NG verdicts %d; record alarm rows %d; NG images %d (%d cameras); agent alarm reports %d, alarm pictures %d"
        % (n_ng, len(alarm_rows), len(ng_images), len({i[0] for i in ng_images}), len(alarm_starts), len(alarm_pictures)))
    say("agent detection reports %d (cycles with a verdict %d, re-checks add to them)" % (len(detect_reports), n_ok + n_ng))
    # Results the agent never heard of (the station does not keep them while the agent is away).
    unreported = []
    for i, (t, n, st, v) in enumerate(cycles):
        if not v:
            continue
        end = cycles[i + 1][0] if i + 1 < len(cycles) else (board.stop or t + 60000)
        if not any(t <= a.get("ms", 0) <= end for a in detect_reports):
            unreported.append((t, n))
    if unreported:
        say("  cycles without a detection report: " + ", ".join("%d at %s (%s)" % (n, hms(t), faults.nearest(t)) for t, n in unreported))
    ng_cycles = [c for c in cycles if c[3] == "NG"]
    # How long each alarm stop held the machine, and what ended it: the door (the operator's
    # re-detection) or a station kill (the restarted station starts detecting afresh).
    holds = []
    for t, n, st, v in ng_cycles:
        nxt = next((c[0] for c in cycles if c[0] > t), None)
        end = nxt or faults.run_end or t
        how = "open" if nxt is None else "kill" if any(t < a < end for a, b, kind in kills) else "door"
        holds.append((end - t, how))
    if holds:
        say("alarm stops: %d, holding the machine %.0f s in all (longest %.0f s); ended by the door %d, by a station kill %d, still on at the end %d"
            % (len(holds), sum(h for h, _ in holds) / 1000, max(h for h, _ in holds) / 1000,
               sum(1 for _, w in holds if w == "door"), sum(1 for _, w in holds if w == "kill"),
               sum(1 for _, w in holds if w == "open")))
    ng_image_lost_by_kill = []
    for i, (t, n, st, v) in enumerate(ng_cycles):
        end = next((c[0] for c in cycles if c[0] > t), faults.run_end or t + 60000)
        # The NG image is written once the alarm is lifted (it carries how it was cleared): an
        # alarm still on, or ended by a kill, has none.
        has_image = (ng_images_kept < 1 or any(t - 1000 <= ms <= end + 1000 for _, _, _, ms, _ in ng_images)
                     or holds[i][1] == "open")
        has_report = any(t <= a.get("ms", 0) <= end for a in alarm_starts)
        # By the station's day clock, to the second it writes.
        has_row = any(faults.day_clock(t) // 1000 * 1000 <= r[0] <= faults.day_clock(end) for r in alarm_rows)
        missing = [w for w, ok in (("record row", has_row), ("NG image", has_image), ("agent alarm report", has_report)) if not ok]
        # A row the full disk would not take waits in the station's memory until there is room (at
        # the latest the next daily check, a minute): a kill before that takes it along.
        held_kill = next((a for a, b, kind in kills
                          if any(d <= t <= e and t <= a <= e + 61000 for d, e, k in faults.spans if k == "disk-full")), None)
        if "record row" in missing and held_kill is not None:
            say("  NG of cycle %d at %s: record row held on the full disk, lost in the station kill at %s"
                % (n, hms(t), hms(held_kill)))
            missing.remove("record row")
        # The station reports an alarm once and does not keep it for an agent that is down.
        # From the alarm word on: the station raises the alarm a pass delay after the mould opened,
        # and an agent killed in between never hears of it.
        raised = next((ms for ms, c, v in board.cmds if c == 1 and t <= ms < end and (v ^ board.idle) & ALARM), t)
        agent_down = next((a for a, b, kind in faults.spans if kind == "agent-kill" and a <= raised <= b + 3000), None)
        # A station just (re)started has no agent link until its first request is answered.
        started = next((st for st in sorted(faults.starts, reverse=True) if st <= raised), None)
        link_up = next((a.get("ms", 0) for a in agent if started is not None and a.get("ms", 0) >= started), None)
        if "agent alarm report" in missing and agent_down is not None:
            say("  NG of cycle %d at %s: no agent alarm report, the agent was down (killed at %s)"
                % (n, hms(t), hms(agent_down)))
            missing.remove("agent alarm report")
        elif "agent alarm report" in missing and link_up is not None and raised < link_up:
            say("  NG of cycle %d at %s: no agent alarm report, the station started at %s had no agent link yet"
                % (n, hms(t), hms(started)))
            missing.remove("agent alarm report")
        if missing == ["NG image"] and holds[i][1] == "kill":
            say("  NG of cycle %d at %s: no NG image, its alarm stop ended by a station kill" % (n, hms(t)))
            ng_image_lost_by_kill.append(n)
        elif missing:
            problems.append("NG of cycle %d at %s without %s (%s)" % (n, hms(t), ", ".join(missing), faults.nearest(t)))

    # Statistics and counters: today's file and every archived day, each day in its own file.
    restime = read_text(os.path.join(final, "restime.txt"))
    stat_files = archive_files(os.path.join(final, "ResStatistics"))
    if restime and restime.isdigit():
        stat_files.append((day_of(int(restime) * 1000), os.path.join(final, "ResStatistics.db"), False))
    elif os.path.exists(os.path.join(final, "ResStatistics.db")):
        stat_files.append(("?", os.path.join(final, "ResStatistics.db"), False))
    st_ok, st_ng, per_pass, per_day = {}, {}, {}, {}
    for day, path, again in stat_files:
        for name, v1, v2 in sqlite(path, "SELECT name, value1, value2 FROM resstatistics") or []:
            m = re.match(r"C(\d)_D(\d)$", name)
            if not m or m.group(1) == "8" or m.group(2) == "8":
                continue
            c, p = int(m.group(1)), int(m.group(2))
            ok, ng = sum(int(x) for x in v1.split()), sum(int(x) for x in v2.split())
            st_ok[c] = st_ok.get(c, 0) + ok
            st_ng[c] = st_ng.get(c, 0) + ng
            if ok or ng:
                per_pass[(c, p)] = per_pass.get((c, p), 0) + ok + ng
                per_day[(day, c)] = per_day.get((day, c), 0) + ok + ng
    cams = sorted(c for c in st_ok if st_ok[c] or st_ng[c])
    say("statistics per camera (OK/NG): " + (", ".join("%d: %d/%d" % (c + 1, st_ok[c], st_ng[c]) for c in cams) or "none"))
    say("statistics per camera and pass: " + (", ".join("C%d D%d: %d" % (c + 1, p + 1, n) for (c, p), n in sorted(per_pass.items())) or "none"))
    count = []
    try:
        with open(os.path.join(final, "count.txt")) as f:
            count = [int(x) for x in f.read().split()]
    except (OSError, ValueError):
        pass
    pairs = [(count[2 * c], count[2 * c + 1]) for c in range(len(count) // 2)]
    say("count.txt per camera (results/NG): " + ", ".join("%d: %d/%d" % (c + 1, a, b) for c, (a, b) in enumerate(pairs) if a or b))
    # An NG alarm lifted by the door's re-detection leaves two images in the camera's NG folder
    # when NG images are kept: the alarm frame with its clear method stamped and, a second later,
    # the re-detected OK frame. Per camera: NG images = 2 x statistics NG, less the alarms whose
    # images were never written (still on, or ended by a kill).
    unsaved = len(ng_image_lost_by_kill) + sum(1 for _, w in holds if w == "open")
    # A kill in the seconds after the door lifted an alarm may leave only the first of its images.
    lifted = [t + h for (t, _, _, _), (h, w) in zip(ng_cycles, holds) if w == "door"]
    split_by_kill = sum(1 for e in lifted if any(e <= a <= e + 3000 for a, b, kind in kills))
    # A kill (or a full disk followed by one) between a result's statistics and its count.txt
    # may leave the counters behind by the results of one cycle.
    passes = max(1, len({p for _, p in per_pass}))
    slack = passes * (1 + len(kills))
    # Results counted while the full disk would not take the statistics wait in the station's
    # memory, and are tried again with every finished cycle's counters (and the minute's check): a
    # kill takes them along only while the disk is still full, or after the room came back but
    # before the station finished a cycle with it (a clamp let go half a second before the kill);
    # count.txt, a few bytes, may have found room where they did not. A kill after such a cycle is
    # no excuse: the statistics were not tried again. One result a cycle and pass, on every camera.
    let_go, before = [], 0
    for ms, c, v in board.cmds:
        if c != 1:
            continue
        word = v ^ board.idle
        if before & CLAMP and not word & (CLAMP | ALARM):
            let_go.append(ms)
        before = word

    def still_held(kill, room):
        return kill <= room or not any(room < w <= kill - 500 for w in let_go)

    stats_held_lost = []
    for t, n, st, v in cycles:
        kill = next((a for a, b, kind in kills
                     if v and t <= a and any(d <= t <= e and still_held(a, e) for d, e, k in faults.spans if k == "disk-full")),
                    None)
        if kill is not None:
            stats_held_lost.append((n, kill))
    held = passes * len(stats_held_lost)
    if stats_held_lost:
        say("  results of cycle(s) %s held in the statistics on the full disk, lost in the station kill(s) at %s"
            % (", ".join(str(n) for n, _ in stats_held_lost), ", ".join(sorted({hms(k) for _, k in stats_held_lost}))))
    for c in cams:
        ng_files = sum(1 for i in ng_images if i[0] == c + 1)
        if ng_images_kept >= 1:
            if not 2 * (st_ng[c] - unsaved) - split_by_kill <= ng_files <= 2 * st_ng[c]:
                problems.append("camera %d: statistics NG %d, NG images %d (two per lifted alarm)" % (c + 1, st_ng[c], ng_files))
        elif ng_files:
            problems.append("camera %d: %d NG images with NG images switched off" % (c + 1, ng_files))
        if c < len(pairs):
            # The counters count results, as the statistics do: one per camera, pass and cycle.
            total, ng = pairs[c]
            lag_total, lag_ng = st_ok[c] + st_ng[c] - total, st_ng[c] - ng
            line = "camera %d: count.txt %d/%d, statistics %d/%d" % (c + 1, total, ng, st_ok[c] + st_ng[c], st_ng[c])
            if lag_total < -held or lag_ng < -held or lag_total > slack or lag_ng > slack:
                problems.append(line)
            elif lag_total < 0 or lag_ng < 0:
                say("  %s (ahead by results the statistics held on a full disk and lost in a kill)" % line)
            elif lag_total or lag_ng:
                say("  %s (behind by a kill)" % line)
        elif st_ok[c] + st_ng[c]:
            problems.append("camera %d: statistics %d results, count.txt none" % (c + 1, st_ok[c] + st_ng[c]))
    if not cams and cycles:
        problems.append("statistics count no result over %d cycles" % len(cycles))
    if cams:
        expect = n_ok + n_ng
        # A cycle in flight when the station was killed may be answered by the restarted station's
        # start-up look at the mould, which frees the clamp but counts nothing: one per restart.
        restarts = max(0, len(faults.starts) - 1)
        for c in cams:
            short = expect - st_ok[c] - st_ng[c]
            lost = min(short, len(stats_held_lost))
            if 0 < short <= restarts + lost:
                say("  camera %d: statistics count %d results, verdicts %d: %s" % (
                    c + 1, st_ok[c] + st_ng[c], expect, "; ".join(x for x in (
                        "%d held on a full disk and lost in a kill" % lost if lost else "",
                        "%d cycle(s) answered only by a restarted station's start-up look (nothing counted)" % (short - lost)
                        if short > lost else "") if x)))
            elif st_ok[c] + st_ng[c] < expect:
                problems.append("camera %d: statistics count %d results, verdicts %d"
                                % (c + 1, st_ok[c] + st_ng[c], expect))
        # Too many is as wrong as too few: a pass is counted once per cycle at most. A cycle whose
        # verdict a kill or an unplug cut may still have been counted.
        most = len(cycles) + len(kills)
        for (c, p), n in sorted(per_pass.items()):
            if n > most:
                problems.append("camera %d pass %d: statistics count %d results, only %d cycles ran"
                                % (c + 1, p + 1, n, len(cycles)))
    # The days. The station's day clock ran where the faults.log's "clock" lines put it; each day
    # it crossed (midnight for the record and the temperatures, 08:00 for the statistics) must be
    # archived once, under its own date, and the files of today must name today.
    end_ms = faults.run_end or board.stop or (cycles[-1][0] if cycles else 0)
    first_ms = min(faults.starts) if faults.starts else (cycles[0][0] if cycles else end_ms)
    if faults.clocks:
        say("station's day clock: " + ", ".join("%+d s from %s (%s)" % (sec, hms(ms), time.strftime("%Y-%m-%d %H:%M:%S",
            time.localtime(faults.day_clock(ms) / 1000))) for ms, sec in faults.clocks))
    if end_ms and (record_files or stat_files):
        v_first, v_end = faults.day_clock(first_ms), faults.day_clock(end_ms)
        crossed, d = [], day_of(v_first)
        while d < day_of(v_end):
            crossed.append(d)
            d = next_day(d)
        p_crossed, d = [], production_day(v_first)
        while d < production_day(v_end):
            p_crossed.append(d)
            d = next_day(d)
        temp_files = archive_files(os.path.join(final, "TemperatureData"))
        for what, files, want, today, file_today in (
                ("record", record_files, crossed, day_of(v_end), read_text(os.path.join(final, "time.txt"))),
                ("temperature", temp_files, crossed, None, None),
                ("statistics", stat_files, p_crossed, production_day(v_end),
                 day_of(int(restime) * 1000) if restime and restime.isdigit() else restime)):
            archived = [f for f in files if f[1] != os.path.join(final, "RECORD.db") and f[1] != os.path.join(final, "ResStatistics.db")]
            say("%s days archived: %s (days crossed: %s)" % (what, ", ".join(os.path.basename(f[1]) for f in archived) or "none",
                                                            ", ".join(want) or "none"))
            for day, path, again in archived:
                if again:
                    problems.append("%s: %s is a day archived again under its date" % (what, os.path.relpath(path, final)))
            # A station without a thermal camera may have had no temperature file to archive (a
            # store first made on a full disk starts its file at the first insert with room).
            for day in want if what != "temperature" else []:
                if not any(f[0] == day and not f[2] for f in archived):
                    problems.append("%s: the day %s was crossed and not archived" % (what, day))
            if today and file_today != today:
                problems.append("%s: today is %s by the day clock, its file names %s" % (what, today, file_today))
        # A station without a thermal camera makes its temperature store at the first day check
        # after midnight: before that there is no file, after it one with the camera tables.
        temperatures = os.path.join(final, "TemperatureData.db")
        if (os.path.exists(temperatures) or temp_files) and not sqlite(temperatures, "SELECT count(*) FROM camera1"):
            problems.append("TemperatureData.db is missing or holds no camera table")
        # Results per production day: each counted in the day its pass ran in (a cycle within 10 s
        # of 08:00 may fall either side, a kill or restart may cost one).
        days = sorted({d for d, c in per_day} | {production_day(faults.day_clock(t + 500)) for t, n, st, v in cycles if v})
        for day in days:
            if day == "?":
                continue
            near = sum(1 for t, n, st, v in cycles if v and near_0800(faults.day_clock(t + 500)))
            judged = sum(1 for t, n, st, v in cycles if v and production_day(faults.day_clock(t + 500)) == day)
            slack_day = near + max(0, len(faults.starts) - 1) + len(kills)
            for c in cams:
                counted = per_day.get((day, c), 0) / max(1, len({p for cc, p in per_pass if cc == c}))
                line = "statistics of day %s, camera %d: %d results in %d pass(es), %d cycles judged that day" % (
                    day, c + 1, per_day.get((day, c), 0), max(1, len({p for cc, p in per_pass if cc == c})), judged)
                say("  " + line)
                if abs(counted - judged) > slack_day:
                    problems.append(line)

    # Every record row the agent heard of is in a record file, in the day it was made in.
    reported = []
    for a in route("recordoperate"):
        try:
            body = json.loads(a.get("body") or "{}")
        except ValueError:
            continue
        remarks, at = find_key(body, "remarks"), find_key(body, "recordtime")
        if remarks is not None and at is not None:
            reported.append((int(a.get("ms", 0)), at, remarks))
    by_key = {}
    for r in rows:
        by_key.setdefault((r[1], r[2]), []).append(r)
    lost_rows, held_lost, wrong_day = [], [], []
    for ms, at, remarks in sorted(reported):
        candidates = by_key.get((at, remarks), [])
        if candidates:
            best = min(candidates, key=lambda r: abs(r[0] - faults.day_clock(ms)))
            candidates.remove(best)
            # Reported when made: the file's day must be the day clock's (a few seconds of delivery aside).
            if abs(best[0] - faults.day_clock(ms)) > 60000:
                wrong_day.append((ms, remarks, best[3]))
            continue
        # A row the full disk would not take waits in memory until a row or the daily check finds
        # room (a minute at most): a kill before that takes it along.
        kill = next((a for a, b, kind in kills
                     if a >= ms and any(d <= ms <= e + 61000 and a <= e + 61000 for d, e, k in faults.spans if k == "disk-full")), None)
        (held_lost if kill is not None else lost_rows).append((ms, remarks, kill))
    after_midnight = sum(1 for r in rows if day_of(r[0]) != r[4])
    say("record rows: %d in %d file(s); the agent heard of %d, %d of them not in a file (%d held on a full disk and lost"
        " in a kill)%s" % (len(rows), len(record_files), len(reported), len(lost_rows) + len(held_lost), len(held_lost),
                           "; %d made after midnight went into the ended day's file before its archive" % after_midnight
                           if after_midnight else ""))
    for ms, remarks, kill in held_lost:
        say("  row \"%s\" of %s: held on the full disk, lost in the station kill at %s" % (remarks, hms(ms), hms(kill)))
    for ms, remarks, kill in lost_rows:
        problems.append("record row \"%s\" made at %s is in no record file (%s)" % (remarks, hms(ms), faults.nearest(ms)))
    for ms, remarks, path in wrong_day:
        problems.append("record row \"%s\" made at %s is filed in %s, another day" % (remarks, hms(ms), path))

    # The counters only ever grow: count.txt that went back lost what the operator was shown.
    for (a, ca), (b, cb) in zip(faults.counts, faults.counts[1:]):
        back = [c + 1 for c in range(min(len(ca), len(cb))) if cb[c] < ca[c]]
        if back:
            start = next((s_ for s_ in faults.starts if a <= s_ <= b), None)
            problems.append("count.txt went back between %s and %s%s: %s" % (
                hms(a), hms(b), " (station start at %s)" % hms(start) if start else "",
                ", ".join("camera %d %d -> %d" % (c, ca[c - 1], cb[c - 1]) for c in back)))
    # Resource trend per station process, after its first 2 minutes.
    per_pid = {}
    for l in read_lines(os.path.join(out, "samples.log")):
        p = l.split()
        if len(p) == 5 and p[0].isdigit():
            per_pid.setdefault(p[1], []).append(tuple(int(x) for x in (p[0], p[2], p[3], p[4])))
    for pid, s in per_pid.items():
        t0 = s[0][0]
        late = [x for x in s if x[0] - t0 >= 120000] if s[-1][0] - t0 >= 360000 else s
        rss = slope_per_hour([(x[0], x[1]) for x in late])
        fds = slope_per_hour([(x[0], x[2]) for x in late])
        say("station pid %s: %d samples over %.1f min; RSS %d→%d kB (slope %s kB/h), fds %d→%d (slope %s/h), threads %d→%d"
            % (pid, len(s), (s[-1][0] - t0) / 60000, s[0][1], s[-1][1],
               "n/a" if rss is None else "%+.0f" % rss, s[0][2], s[-1][2],
               "n/a" if fds is None else "%+.1f" % fds, s[0][3], s[-1][3]))

    say("")
    if problems:
        say("FOUND %d:" % len(problems))
        for p in problems:
            say("  " + p)
    else:
        say("all cycles accounted for")
    print("\n".join(report))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
