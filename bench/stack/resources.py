#!/usr/bin/python3
"""Resource report of the development stack.

Starts scripts/devstack on an existing build, waits until the stack is idle, then prints for each
process its resident, proportional and private memory (from /proc/PID/smaps_rollup) and its CPU use
over a measuring window, the sums over the system's programs (the stand-ins are shown, not counted),
and the time the stack took from its start to "all serving". Each figure is checked against the
board's budget and marked when it is over.

    bench/stack/resources.py [--build DIR] [--idle SECONDS] [--window SECONDS]
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# The board's budget when idle.
PRIVATE_LIMIT_KB = {"serpiogate": 8 * 1024, "cloudlink": 6 * 1024}
DAEMON_PRIVATE_LIMIT_KB = 4 * 1024
STACK_PRIVATE_LIMIT_KB = 64 * 1024
CPU_LIMIT_PERCENT = 0.5
SERVING_LIMIT_S = 3.0
# The stand-ins (testkit's programs) are not part of the system: reported, not judged.
STAND_INS = {"simpeers", "buspeers", "cloudside", "ndisender", "depsim", "simboard"}


def memory(pid):
    """Rss, Pss and private dirty kB of one process.

    Private clean pages are file pages that only this process maps (here: libraries that no other
    process of the run has loaded); the kernel drops and rereads them at will, so the budget is
    judged on private dirty memory, the process's own heap, stacks and written data."""
    fields = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            m = re.match(r"(\w+):\s+(\d+) kB", line)
            if m:
                fields[m.group(1)] = int(m.group(2))
    return fields.get("Rss", 0), fields.get("Pss", 0), fields.get("Private_Dirty", 0)


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        after_name = f.read().rsplit(")", 1)[1].split()
    return int(after_name[11]) + int(after_name[12])  # utime + stime


def start_stack(build):
    stack = subprocess.Popen(["/bin/bash", os.path.join(ROOT, "scripts/devstack"), "--prebuilt", build],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    root, serving_s, output = None, None, []
    for line in stack.stdout:
        output.append(line)
        if line.startswith("devstack: root "):
            root = line.split("devstack: root ", 1)[1].strip()
        m = re.search(r"all serving after ([\d.]+) s", line)
        if m:
            serving_s = float(m.group(1))
        if line.strip() == "devstack: Ctrl-C stops everything":
            return stack, root, serving_s
    sys.exit("the stack did not start:\n" + "".join(output))


def read_processes(root):
    processes = []
    with open(os.path.join(root, "pids")) as f:
        for line in f:
            name, pid, _port = line.split()
            processes.append((name, int(pid)))
    return processes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--idle", type=float, default=5.0, help="wait before measuring")
    parser.add_argument("--window", type=float, default=30.0, help="CPU measuring window")
    args = parser.parse_args()

    stack, root, serving_s = start_stack(args.build)
    try:
        processes = read_processes(root)
        time.sleep(args.idle)
        ticks_per_s = os.sysconf("SC_CLK_TCK")
        before = {pid: cpu_ticks(pid) for _, pid in processes}
        time.sleep(args.window)
        over = []
        print(f"{'process':<14}{'RSS kB':>10}{'PSS kB':>10}{'priv. dirty':>12}{'CPU %':>8}")
        sums = [0, 0, 0, 0.0]
        for name, pid in processes:
            rss, pss, private = memory(pid)
            cpu = 100.0 * (cpu_ticks(pid) - before[pid]) / ticks_per_s / args.window
            judged = name not in STAND_INS
            limit = PRIVATE_LIMIT_KB.get(name, DAEMON_PRIVATE_LIMIT_KB)
            marks = []
            if judged and private > limit:
                marks.append(f"private dirty over {limit} kB")
            if judged and cpu > CPU_LIMIT_PERCENT:
                marks.append(f"CPU over {CPU_LIMIT_PERCENT} %")
            over += [f"{name}: {m}" for m in marks]
            print(f"{name:<14}{rss:>10}{pss:>10}{private:>12}{cpu:>8.2f}"
                  + ("" if judged else "  (stand-in)") + ("  << " + ", ".join(marks) if marks else ""))
            if judged:
                sums = [sums[0] + rss, sums[1] + pss, sums[2] + private, sums[3] + cpu]
        print(f"{'system sum':<14}{sums[0]:>10}{sums[1]:>10}{sums[2]:>12}{sums[3]:>8.2f}")
        if sums[2] > STACK_PRIVATE_LIMIT_KB:
            over.append(f"the programs' private dirty memory over {STACK_PRIVATE_LIMIT_KB} kB")
        print(f"all serving after {serving_s:.2f} s (budget {SERVING_LIMIT_S} s)")
        if serving_s is None or serving_s > SERVING_LIMIT_S:
            over.append("start-up over budget")
        print("within budget" if not over else "over budget: " + "; ".join(over))
    finally:
        stack.send_signal(signal.SIGTERM)
        stack.wait()


if __name__ == "__main__":
    main()
