#!/usr/bin/env python3
"""Checks of the soak's reconciliation (reconcile.py) on soak outputs made up here: how it words a
camera that was down when the station (re)started, whether the soak itself killed it or not, and
whether the station found it again. Runs reconcile.py as the soak does, on a folder of its own."""
import os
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


def half_minute(faults, words, stuck_at=None):
    """Reconciles half a minute of production made up here: a cycle every 2 s from 2 s on, words(t)
    the board's output words of the cycle that opened at t, a stuck part in the one at stuck_at.
    Returns reconcile.py's exit status and its report."""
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


if __name__ == "__main__":
    unittest.main()
