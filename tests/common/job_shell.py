#!/usr/bin/env python3
"""A job-control shell cut down to the steps a test names, so that a test can put them
in an order a real shell leaves to chance (a continue before the shell has taken the
terminal back from a stopped job, say).

    job_shell.py PROGRAM [ARGUMENT...]

Run it as the leader of a session whose controlling terminal the test holds. It runs
PROGRAM as a job of its own in the foreground of that terminal, with the terminal as
its standard input, output and error, writes "job PID" on its own standard output,
and then reads one command a line on its own standard input and answers each with one
line on its standard output:

    signal NAME     sends signal NAME (TSTP, CONT...) to the job      "sent"
    wait SECONDS    waits that long at most for the job to stop or end:
                    "stopped NAME", "exited CODE", "killed NAME", or "running"
    take [own]      takes the terminal back from the job and writes the prompt
                    PROMPT; with "own" it first puts settings of its own, those it
                    found without ICANON and ECHO, as a line editor such as bash's
                    has them (dash leaves the job's)                       "taken"
    fg              gives the job the terminal and continues it         "continued"
"""
import os
import signal
import sys
import termios
import time

PROMPT = b"JOBS> "


def start_job(terminal, argv):
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(terminal, os.getpid())
        for number in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
            signal.signal(number, signal.SIG_DFL)
        for fd in (0, 1, 2):
            os.dup2(terminal, fd)
        os.execv(argv[0], argv)
    try:
        os.setpgid(pid, pid)  # the child may have done it and run its program already
    except OSError:
        pass
    return pid


def wait_for(pid, seconds):
    deadline = time.monotonic() + seconds
    while True:
        ended, status = os.waitpid(pid, os.WUNTRACED | os.WNOHANG)
        if ended:
            if os.WIFSTOPPED(status):
                return "stopped " + signal.Signals(os.WSTOPSIG(status)).name
            if os.WIFSIGNALED(status):
                return "killed " + signal.Signals(os.WTERMSIG(status)).name
            return f"exited {os.WEXITSTATUS(status)}"
        if time.monotonic() > deadline:
            return "running"
        time.sleep(0.002)


def main():
    terminal = os.open("/dev/tty", os.O_RDWR)
    # A shell's own terminal signals: it changes the terminal from the background.
    for number in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
        signal.signal(number, signal.SIG_IGN)
    own_settings = termios.tcgetattr(terminal)
    own_settings[3] &= ~(termios.ICANON | termios.ECHO)
    job = start_job(terminal, sys.argv[1:])
    print(f"job {job}", flush=True)
    for line in sys.stdin:
        command, _, argument = line.strip().partition(" ")
        if command == "signal":
            os.kill(job, signal.Signals["SIG" + argument])
            answer = "sent"
        elif command == "wait":
            answer = wait_for(job, float(argument))
        elif command == "take":
            os.tcsetpgrp(terminal, os.getpgrp())
            if argument == "own":
                termios.tcsetattr(terminal, termios.TCSANOW, own_settings)
            os.write(terminal, PROMPT)
            answer = "taken"
        elif command == "fg":
            os.tcsetpgrp(terminal, job)
            os.kill(job, signal.SIGCONT)
            answer = "continued"
        else:
            answer = "unknown command " + command
        print(answer, flush=True)


if __name__ == "__main__":
    main()
