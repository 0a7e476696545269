#!/usr/bin/env python3
"""Checks of the soak's reconciliation (reconcile.py) on soak outputs made up here: how it words a
camera that was down when the station (re)started, whether the soak itself killed it or not, and
whether the station found it again. Runs reconcile.py as the soak does, on a folder of its own."""
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
T0 = 1797143000000  # a start on a whole second


def hms(ms):
    return time.strftime("%H:%M:%S", time.localtime(ms / 1000)) + ".%03d" % (ms % 1000)


def stamp(ms):
    return time.strftime("%Y%m%d-%H%M%S", time.localtime(ms / 1000)) + ".%03d" % (ms % 1000)


def soak_output(folder, camera_killed, found):
    """A minute of production with two cameras: the station is killed at 21 s and started again at
    23 s, camera 2 is down when it starts (killed by the soak from 20 s to 25 s, or down by itself),
    and is found again at 26 s (or never)."""
    faults = ["%d station-start pid 1" % T0, "%d cameras-serving 2" % (T0 + 10)]
    if camera_killed:
        faults.append("%d fault camera-kill camera 2 pid 5" % (T0 + 20000))
    faults += ["%d fault station-kill pid 1" % (T0 + 21000), "%d station-start pid 2" % (T0 + 23000),
               "%d end station-kill" % (T0 + 23100)]
    if camera_killed:
        faults.append("%d end camera-kill" % (T0 + 25000))
    faults.append("%d run-end" % (T0 + 60000))
    # Every cycle answered (the clamp blocked, then permitted) but those of the kill and of the
    # camera wait after it.
    board = ["%d start idle 0x0004" % T0]
    for n, t in enumerate(range(T0 + 2000, T0 + 58000, 2000), 1):
        board.append("%d cycle %d good" % (t, n))
        if not T0 + 20000 <= t <= T0 + 28000:
            board += ["%d cmd 1 0x0005" % (t + 100), "%d cmd 1 0x0004" % (t + 700)]
    board.append("%d stop" % (T0 + 58500))
    log = ["[E19 %s :0] camera 2 SIMCAM0002 did not open at start: clamp blocked while it is looked for"
           % stamp(T0 + 24000)]
    if found:
        log.append("[I63 %s :0] camera 2 SIMCAM0002 found: 640 x 480" % stamp(T0 + 26000))
    os.makedirs(os.path.join(folder, "final", "station-log"))
    for name, lines in (("faults.log", faults), ("board.log", board),
                        (os.path.join("final", "station-log", "log.txt"), log)):
        with open(os.path.join(folder, name), "w") as f:
            f.write("\n".join(lines) + "\n")


def reconcile(camera_killed, found):
    with tempfile.TemporaryDirectory() as folder:
        soak_output(folder, camera_killed, found)
        r = subprocess.run([sys.executable, os.path.join(HERE, "reconcile.py"), folder],
                           capture_output=True, text=True, timeout=60)
        return r.stdout


class CameraDownAtStart(unittest.TestCase):
    def test_wording(self):
        start, back, found_at = hms(T0 + 23000), hms(T0 + 25000), hms(T0 + 26000)
        cases = [
            ("killed by the soak, found again", True, True,
             ["  camera 2 down when the station started at %s (killed at %s, serving again at %s): started without it,"
              " clamp blocked; found at %s (3.0 s after the start)" % (start, hms(T0 + 20000), back, found_at)],
             ["camera 2"]),
            ("killed by the soak, never found", True, False,
             ["  camera 2 down when the station started at %s (killed at %s, serving again at %s): started without it,"
              " clamp blocked, never found" % (start, hms(T0 + 20000), back),
              "  camera 2, down at the station start at %s, was not found again after it was back at %s" % (start, back)],
             ["no soak fault"]),
            ("down by itself, found again", False, True,
             ["  camera 2 down when the station started at %s (not killed by the soak): started without it,"
              " clamp blocked; found at %s (3.0 s after the start)" % (start, found_at)],
             ["killed at", "camera 2, down"]),
            ("down by itself, never found", False, False,
             ["  camera 2 down when the station started at %s (not killed by the soak): started without it,"
              " clamp blocked, never found" % start,
              "  camera 2 did not open at the station start at %s and was never found (no soak fault)" % start],
             ["killed at", "was not found again"]),
        ]
        for name, killed, found, present, absent in cases:
            with self.subTest(name):
                lines = reconcile(killed, found).splitlines()
                for want in present:
                    self.assertIn(want, lines, "\n".join(lines))
                # What the run's findings must not say of this camera.
                findings = lines[next((i for i, l in enumerate(lines) if l.startswith("FOUND")), len(lines)):]
                for text in absent:
                    self.assertFalse([l for l in findings if text in l], "\n".join(lines))
                # The camera's cycles are lost to the camera, not to the station.
                self.assertIn("lost while a camera down at the start was looked for: %d" % 3, lines,
                              "\n".join(lines))


def answered(t):
    """The output words of a cycle that opened at t and was judged OK: blocked, then permitted."""
    return ["%d cmd 1 0x0005" % (t + 100), "%d cmd 1 0x0004" % (t + 700)]


def half_minute(faults, words, stuck_at=None, final=None):
    """Reconciles half a minute of production made up here: a cycle every 2 s from 2 s on, words(t)
    the board's output words of the cycle that opened at t, a stuck part in the one at stuck_at;
    final(folder) lays out the stores the run left. Returns reconcile.py's exit status and its
    report."""
    board = ["%d start idle 0x0004" % T0]
    for n, t in enumerate(range(T0 + 2000, T0 + 28000, 2000), 1):
        board.append("%d cycle %d %s" % (t, n, "stuck" if t == stuck_at else "good"))
        board += words(t)
    board.append("%d stop" % (T0 + 28500))
    with tempfile.TemporaryDirectory() as folder:
        os.makedirs(os.path.join(folder, "final"))
        for name, lines in (("faults.log", faults), ("board.log", board)):
            with open(os.path.join(folder, name), "w") as f:
                f.write("\n".join(lines) + "\n")
        if final:
            final(os.path.join(folder, "final"))
        r = subprocess.run([sys.executable, os.path.join(HERE, "reconcile.py"), folder],
                           capture_output=True, text=True, timeout=60)
        return r.returncode, r.stdout


class AgentKilledBeforeTheAlarm(unittest.TestCase):
    def test_alarm_raised_after_the_kill_is_not_a_finding(self):
        """A stuck part at 10 s whose alarm word comes 0.6 s later, the agent killed at 10.5 s: the
        station had no agent to report the alarm to. Killed after the alarm, the report is owed."""
        stuck = T0 + 10000

        def words(t):
            if t != stuck:
                return answered(t)
            return ["%d cmd 1 0x0005" % (t + 100), "%d cmd 1 0x0001" % (t + 600), "%d cmd 1 0x0004" % (t + 1500)]
        for kill_at, owed in ((10500, False), (11200, True)):
            with self.subTest(kill_at=kill_at):
                faults = ["%d station-start pid 1" % T0, "%d fault agent-kill" % (T0 + kill_at),
                          "%d end agent-kill" % (T0 + kill_at + 5000), "%d run-end" % (T0 + 30000)]
                _, out = half_minute(faults, words, stuck)
                self.assertIn("NG verdicts 1;", out)
                finding = [l for l in out.splitlines() if "without" in l and "agent alarm report" in l]
                self.assertEqual(bool(finding), owed, out)


class CycleLostDuringAScreenshot(unittest.TestCase):
    def test_still_found_and_named(self):
        """The rig looks at the screen from 10.3 s to 12.8 s and the station answers nothing of the
        cycle that opened at 10 s: a finding all the same, which names the screenshot beside it."""
        faults = ["%d station-start pid 1" % T0, "%d screenshot %d screen.png" % (T0 + 12800, T0 + 10300),
                  "%d run-end" % (T0 + 30000)]
        status, out = half_minute(faults, lambda t: [] if t == T0 + 10000 else answered(t))
        lines = out.splitlines()
        self.assertEqual(status, 1, out)
        self.assertIn("  cycle 5 at %s lost (0.3 s from rig screenshot at %s)" % (hms(T0 + 10000), hms(T0 + 10300)),
                      lines, out)
        self.assertIn("faults: none", lines, out)


class StuckPartClampedOn(unittest.TestCase):
    def test_counted_as_missed(self):
        """A part stuck in the mould that opened at 10 s, the station killed at 10.05 s before any
        word blocked the clamp: the board kept the permitted word, the machine clamped on the part
        and opened the next mould at 12 s. That part was missed (clamp permitted), not a lost
        cycle. With the restarted station's blocked word before the machine could clamp, the cycle
        is lost to the kill and the machine waited. The board's late reports of the closed mould
        are told."""
        stuck, kill = T0 + 10000, T0 + 10050
        for blocked_by_restart in (False, True):
            with self.subTest(blocked_by_restart=blocked_by_restart):
                def words(t):
                    if t == stuck:
                        return ["%d cmd 1 0x0007" % (t + 500)] if blocked_by_restart else []
                    if t == stuck + 2000:
                        return ["%d closed-late 300 ms" % (t - 5)] + answered(t)
                    return answered(t)
                faults = ["%d station-start pid 1" % T0, "%d cameras-serving 2" % (T0 + 10), "%d fault station-kill pid 1" % kill,
                          "%d station-start pid 2" % (kill + 400), "%d end station-kill" % (kill + 450),
                          "%d run-end" % (T0 + 30000)]
                _, out = half_minute(faults, words, stuck)
                lines = out.splitlines()
                findings = lines[next((i for i, l in enumerate(lines) if l.startswith("FOUND")), len(lines)):]
                missed = [l for l in findings if "stuck part of cycle 5" in l and "missed" in l]
                if blocked_by_restart:
                    self.assertIn("stuck parts: 0 caught (NG, clamp withheld), 0 missed (clamp permitted), 1 in lost cycles",
                                  lines, out)
                    self.assertFalse(missed, out)
                else:
                    self.assertIn("stuck parts: 0 caught (NG, clamp withheld), 1 missed (clamp permitted), 0 in lost cycles",
                                  lines, out)
                    self.assertIn("  cycle 5 at %s (stuck, clamp permitted): 0.1 s from station-kill at %s" % (hms(stuck), hms(kill)),
                                  lines, out)
                    self.assertTrue(missed, out)
                self.assertIn("closed mould shown late by the board: 1 cycles, longest 0.3 s (at %s)" % hms(stuck + 1995),
                              lines, out)


def midnight_run(folder, archived, kill, again=False):
    """A minute of production across midnight by the station's day clock: the rig sets the clock to
    20 s before midnight at 1 s, fills the disk from 5 s to 20 s and (with `kill`) kills the station
    at 40 s. The agent heard of three record rows: one before the disk filled, one made on the full
    disk (held in memory) and one after midnight. `archived` are the rows in the ended day's file;
    with `again` that day's file has a second archive under its date."""
    first = int(time.mktime(time.strptime(time.strftime("%Y-%m-%d", time.localtime(T0 / 1000)), "%Y-%m-%d")))
    midnight = first + 86400
    offset = midnight - 20 - (T0 + 1000) // 1000
    day, new_day = time.strftime("%Y-%m-%d", time.localtime(first)), time.strftime("%Y-%m-%d", time.localtime(midnight))
    faults = ["%d station-start pid 1" % T0, "%d clock %d day clock x" % (T0 + 1000, offset),
              "%d fault disk-full (free 1 kB, now 0 kB) across 00:00" % (T0 + 5000), "%d end disk-full" % (T0 + 20000)]
    if kill:
        faults += ["%d fault station-kill pid 1" % (T0 + 40000), "%d station-start pid 2" % (T0 + 42000),
                   "%d end station-kill" % (T0 + 42000)]
    faults.append("%d run-end" % (T0 + 60000))
    board = ["%d start idle 0x0004" % T0]
    for n, t in enumerate(range(T0 + 2000, T0 + 58000, 2000), 1):
        board.append("%d cycle %d good" % (t, n))
        board += answered(t)
    board.append("%d stop" % (T0 + 58500))

    def clock(ms):
        return time.strftime("%H.%M.%S", time.localtime(ms / 1000 + offset))
    made = {"before": T0 + 2000, "held": T0 + 10000, "after midnight": T0 + 30000}
    agent = [json.dumps({"ms": ms, "path": "/inline/bymain/recordoperate",
                         "body": json.dumps({"body": {"recordtime": clock(ms), "recordpassword": "x", "remarks": text}})})
             for text, ms in made.items()]
    final = os.path.join(folder, "final")
    os.makedirs(os.path.join(final, "RECORD"))
    os.makedirs(os.path.join(final, "TemperatureData"))

    def record(path, texts):
        sql = "CREATE TABLE RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT);" + "".join(
            "INSERT INTO RECORD VALUES('%s', 'x', '%s');" % (clock(made[t]), t) for t in texts)
        subprocess.run(["sqlite3", path, sql], check=True)
    record(os.path.join(final, "RECORD", day + ".db"), archived)
    if again:
        record(os.path.join(final, "RECORD", day + "_1.db"), [])
    record(os.path.join(final, "RECORD.db"), ["after midnight"])
    for path in (os.path.join(final, "TemperatureData.db"), os.path.join(final, "TemperatureData", day + ".db")):
        subprocess.run(["sqlite3", path, "CREATE TABLE camera1(insertTime INTEGER);"], check=True)
    start = int(time.mktime(time.strptime(day + " 08", "%Y-%m-%d %H")))
    for name, text in (("time.txt", new_day), ("restime.txt", str(start)), ("faults.log", "\n".join(faults)),
                       ("board.log", "\n".join(board)), ("agent.jsonl", "\n".join(agent))):
        with open(os.path.join(final if name.endswith(".txt") else folder, name), "w") as f:
            f.write(text + "\n")


class RecordRowsAcrossMidnight(unittest.TestCase):
    def test_every_row_is_found_in_its_day(self):
        cases = [
            # archived rows, kill, a second archive, what the report says, what its findings say
            ("every row in its day", ["before", "held"], False, False,
             ["record rows: 3 in 2 file(s); the agent heard of 3, 0 of them not in a file (0 held on a full disk and lost in a kill)"],
             []),
            ("the held row lost in a kill", ["before"], True, False,
             ["record rows: 2 in 2 file(s); the agent heard of 3, 1 of them not in a file (1 held on a full disk and lost in a kill)"],
             []),
            ("the held row lost without a kill", ["before"], False, False, [], ["record row \"held\" made at"]),
            ("the day archived twice", ["before", "held"], False, True, [], ["is a day archived again under its date"]),
        ]
        for name, archived, kill, again, present, found in cases:
            with self.subTest(name):
                with tempfile.TemporaryDirectory() as folder:
                    midnight_run(folder, archived, kill, again)
                    out = subprocess.run([sys.executable, os.path.join(HERE, "reconcile.py"), folder],
                                         capture_output=True, text=True, timeout=60).stdout
                lines = out.splitlines()
                findings = lines[next((i for i, l in enumerate(lines) if l.startswith("FOUND")), len(lines)):]
                for want in present:
                    self.assertIn(want, lines, out)
                for text in found:
                    self.assertTrue([l for l in findings if text in l], out)
                self.assertFalse([l for l in findings if "record" in l and not any(t in l for t in found)], out)


class StatisticsHeldOnAFullDisk(unittest.TestCase):
    def test_counters_ahead_of_statistics_lost_in_a_kill(self):
        """The disk full from 9 s on: the results of the cycles at 10, 12 and 14 s wait in the
        statistics' memory while count.txt, a few bytes, took them. A kill while the disk is still
        full, or after the room came back but before the station finished a cycle with it, takes
        them along. A kill after such a cycle is a finding (that cycle's counters should have saved
        them), as are counters ahead of the statistics without a kill."""

        def stores(statistics, counted):
            def lay_out(final):
                db = sqlite3.connect(os.path.join(final, "ResStatistics.db"))
                db.execute("create table resstatistics(name text, value1 text, value2 text)")
                db.execute("insert into resstatistics values('C0_D1', ?, ?)", (" ".join(["0"] * 9 + [str(statistics)] + ["0"] * 14) + " ",
                                                                            " ".join(["0"] * 24) + " "))
                db.commit()
                db.close()
                with open(os.path.join(final, "count.txt"), "w") as f:
                    f.write("%d 0 " % counted + "0 0 " * 7)
            return lay_out

        for name, room, kill, excused in (("killed while the disk is full", 20000, 15000, True),
                                          ("killed after the room came back, before a cycle was done", 15500, 16000, True),
                                          ("killed after a cycle was done with room", 14500, 17500, False),
                                          ("no kill", 20000, None, False)):
            with self.subTest(name):
                kill = kill and T0 + kill

                def words(t):
                    return [] if kill and kill <= t <= kill + 2000 else answered(t)

                faults = ["%d station-start pid 1" % T0, "%d fault disk-full (free 1 kB, now 0 kB)" % (T0 + 9000)]
                if kill:
                    faults += ["%d fault station-kill pid 1" % kill, "%d station-start pid 2" % (kill + 2000),
                               "%d end station-kill" % (kill + 2100)]
                faults += ["%d end disk-full" % (T0 + room), "%d run-end" % (T0 + 30000)]
                answered_cycles = sum(1 for t in range(T0 + 2000, T0 + 28000, 2000) if words(t))
                _, out = half_minute(faults, words, final=stores(answered_cycles - 3, answered_cycles))
                lines = out.splitlines()
                findings = lines[next((i for i, l in enumerate(lines) if l.startswith("FOUND")), len(lines)):]
                counted = [l for l in findings if "count.txt" in l or "statistics count" in l]
                line = "  camera 1: count.txt %d/0, statistics %d/0" % (answered_cycles, answered_cycles - 3)
                if excused:
                    self.assertIn("  results of cycle(s) 5, 6, 7 held in the statistics on the full disk, lost in the station"
                                  " kill(s) at %s" % hms(kill), lines, out)
                    self.assertIn(line + " (ahead by results the statistics held on a full disk and lost in a kill)", lines, out)
                    self.assertFalse(counted, out)
                else:
                    self.assertFalse([l for l in lines if "held in the statistics" in l], out)
                    self.assertIn(line, findings, out)


if __name__ == "__main__":
    unittest.main()
