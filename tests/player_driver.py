"""Runs the songbox player as a user would and records what it prints.

Its standard input is a pipe, a pseudo-terminal or nothing; its output is read
as it comes, each status line stamped with the time it arrived.
"""

import fcntl
import os
import re
import resource
import select
import signal
import subprocess
import sys
import termios
import time

BANNER = (
    "Press any ESC to quit\n"
    + "=" * 73 + "\n"
    + "Playing Tralvenmoor by Wexa/Qarvo- \n"
    + "composed for 32kb-exe music compo, Orvakon\n"
).encode()

STATUS_LINE = re.compile(
    rb"ord (?P<order> \d|\d{2,3}) row (?P<row> \d|\d{2,3}) "
    rb"seconds (?P<seconds> {0,4}\d+\.\d\d) (?P<marker>TICK|    )      \r"
)
ESC = b"\x1b"
STATUS_INTERVAL = 0.3   # seconds between status lines
START_TIMEOUT = 30.0    # loading and filling the ring, slower under sanitizers
STOP_TIMEOUT = 10.0


def build_dir():
    path = os.environ.get("SONGBOX_BUILD_DIR")
    if not path:
        sys.exit("SONGBOX_BUILD_DIR must name the build directory")
    return path


def player_path():
    return os.path.join(build_dir(), "songbox")


class StatusLine:
    def __init__(self, match, arrived):
        self.order = int(match["order"])
        self.row = int(match["row"])
        self.seconds = float(match["seconds"])
        self.marker = match["marker"].decode()
        self.arrived = arrived


class PlayerRun:
    """One run of the player. stdin is bytes already waiting (then closed),
    "pipe" (kept open for send), "devnull", "closed", "terminal" (a job in
    the terminal's foreground) or "background terminal"."""

    def __init__(self, argv, stdin="pipe", wrapper=()):
        self.output = b""
        self.errors = b""
        self.lines = []
        self.exit_time = None
        self._parsed_to = 0
        self._input = None
        self._terminal = None
        self.terminal_before = None
        self.terminal_after = None   # the settings once the player has ended
        argv = list(wrapper) + list(argv)
        if stdin in ("terminal", "background terminal"):
            self._start_on_terminal(argv, background=stdin != "terminal")
        else:
            self._start_with_pipes(argv, stdin)
        self.started = time.monotonic()

    # ---- starting ---------------------------------------------------------

    def _start_with_pipes(self, argv, stdin):
        close_stdin = False
        if isinstance(stdin, bytes):
            read_end, write_end = os.pipe()
            os.write(write_end, stdin)
            os.close(write_end)
            child_stdin = read_end
        elif stdin == "pipe":
            child_stdin = subprocess.PIPE
        elif stdin == "devnull":
            child_stdin = subprocess.DEVNULL
        elif stdin == "closed":
            child_stdin = subprocess.DEVNULL
            close_stdin = True
        else:
            raise ValueError(stdin)

        def prepare():
            default_stop_signals()
            if close_stdin:
                os.close(0)

        self.process = subprocess.Popen(
            argv, stdin=child_stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            preexec_fn=prepare)
        if isinstance(stdin, bytes):
            os.close(child_stdin)
        if stdin == "pipe":
            self._input = self.process.stdin.fileno()
        self._sources = {self.process.stdout.fileno(): "output",
                         self.process.stderr.fileno(): "errors"}

    def _start_on_terminal(self, argv, background):
        master, slave = os.openpty()
        self._terminal = slave
        self.terminal_before = termios.tcgetattr(slave)

        def become_terminal_owner():
            default_stop_signals()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)   # after setsid: the pty controls the session

        # The player runs as a job of a small shell that owns the terminal, as
        # it would from an interactive shell.
        shell = [sys.executable, os.path.abspath(__file__), "--job"]
        if background:
            shell.append("--background")
        self.process = subprocess.Popen(
            shell + ["--"] + argv, stdin=slave, stdout=slave, stderr=slave,
            start_new_session=True, preexec_fn=become_terminal_owner)
        self._input = master
        self._sources = {master: "output"}

    def job_pid(self):
        """The player's own pid when it runs as a job of the shell."""
        deadline = time.monotonic() + START_TIMEOUT
        path = f"/proc/{self.process.pid}/task/{self.process.pid}/children"
        while time.monotonic() < deadline:
            with open(path) as children:
                pids = children.read().split()
            if pids:
                return int(pids[0])
            time.sleep(0.01)
        raise AssertionError("the shell started no job")

    def bring_to_foreground(self):
        """The shell's fg: the job gets the terminal and is continued.

        Asked only once the shell holds the terminal: a job seen stopped may
        not have been seen stopped by the shell yet, and the shell, when it
        does see the stop, takes the terminal back, undoing an fg that came
        first. Returns once the job holds the terminal."""
        job = self.job_pid()
        self._wait_for_terminal_group(lambda group: group != job, "the shell to hold the terminal")
        self.process.send_signal(signal.SIGUSR1)
        self._wait_for_terminal_group(lambda group: group == job, "the job to get the terminal")

    def _wait_for_terminal_group(self, wanted, what):
        deadline = time.monotonic() + START_TIMEOUT
        while not wanted(terminal_foreground_group(self.process.pid)):
            if time.monotonic() > deadline:
                raise AssertionError(f"waited {START_TIMEOUT} s for {what}: {self.describe()}")
            self.pump(0.01)

    # ---- talking to it ----------------------------------------------------

    def send(self, data):
        os.write(self._input, data)
        return time.monotonic()

    def signal(self, number):
        self.process.send_signal(number)
        return time.monotonic()

    def terminal_settings(self):
        return termios.tcgetattr(self._terminal)

    def pump(self, timeout):
        """Reads what arrives within timeout seconds; False once all output has ended."""
        fds = list(self._sources)
        if not fds:
            time.sleep(timeout)
            return False
        ready, _, _ = select.select(fds, [], [], timeout)
        now = time.monotonic()
        for fd in ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:   # a pty reads EIO once no one holds its other side
                chunk = b""
            if not chunk:
                del self._sources[fd]
            elif self._sources[fd] == "output":
                self.output += chunk
                self._parse(now)
            else:
                self.errors += chunk
        return bool(self._sources)

    def _parse(self, now):
        while True:
            match = STATUS_LINE.search(self.output, self._parsed_to)
            if not match:
                return
            self.lines.append(StatusLine(match, now))
            self._parsed_to = match.end()

    def wait_for_lines(self, count, timeout=START_TIMEOUT):
        deadline = time.monotonic() + timeout
        while len(self.lines) < count:
            if self.process.poll() is not None and not self.pump(0.05):
                raise AssertionError(f"player ended after {len(self.lines)} status lines "
                                     f"(status {self.process.returncode}): {self.describe()}")
            if time.monotonic() > deadline:
                raise AssertionError(f"no {count} status lines within {timeout} s: {self.describe()}")
            self.pump(0.05)
        return self.lines[count - 1]

    def run_for(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.process.poll() is None:
            self.pump(0.05)

    def wait_exit(self, timeout=STOP_TIMEOUT):
        deadline = time.monotonic() + timeout
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                self.process.kill()
                self.process.wait()
                raise AssertionError(f"player still running {timeout} s later: {self.describe()}")
            self.pump(0.02)
        self.exit_time = time.monotonic()
        if self._terminal is not None:
            self.terminal_after = termios.tcgetattr(self._terminal)
        # What is still in the pipes or the pty; a pty whose slave we hold never ends.
        while self.pump(0.2 if self._terminal is None else 0.1):
            if self._terminal is not None and not select.select(list(self._sources), [], [], 0)[0]:
                break
        self.close()
        return self.process.returncode

    def close(self):
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            if stream:
                stream.close()
        if self._terminal is not None:
            os.close(self._input)
            os.close(self._terminal)
            self._terminal = None

    def stop(self):
        """Ends a run that a failed test left behind."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self._terminal is not None or self.process.stdout:
            try:
                self.close()
            except OSError:
                pass

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        ticks = int(fields[11]) + int(fields[12])   # utime and stime
        return ticks / os.sysconf("SC_CLK_TCK")

    def lines_after(self, moment):
        return [line for line in self.lines if line.arrived >= moment]

    def describe(self):
        text = f"output {self.output[-600:]!r}"
        if self.errors:
            text += f", errors {self.errors[-2000:]!r}"
        return text


def terminal_foreground_group(pid):
    """The foreground process group of the terminal that controls pid (tpgid in /proc)."""
    with open(f"/proc/{pid}/stat") as stat:
        return int(stat.read().rsplit(")", 1)[1].split()[5])


def default_stop_signals():
    """The child gets the default actions even when the tests run with them
    ignored, and leaves no core file when it dies of SIGQUIT."""
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGTSTP):
        signal.signal(number, signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def job_control_shell(argv, background):
    """Runs argv as a job, the way an interactive shell does: in a process
    group of its own, given the terminal unless in the background, taking the
    terminal back when the job stops; SIGUSR1 does fg. Ends as the job ended."""
    terminal = 0
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)   # a shell may set the foreground from anywhere
    job = None

    def foreground(*_):
        if job:
            os.tcsetpgrp(terminal, job)
            os.killpg(job, signal.SIGCONT)

    # Set before the job starts, so that an fg can never find SIGUSR1's default, which ends the shell.
    signal.signal(signal.SIGUSR1, foreground)
    job = os.fork()
    if job == 0:
        os.setpgid(0, 0)
        if not background:
            os.tcsetpgrp(terminal, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)   # Python ignores it; a shell does not
        os.execv(argv[0], argv)
    try:
        os.setpgid(job, job)
    except PermissionError:
        pass   # the job has already run exec, after setting its own group
    if not background:
        os.tcsetpgrp(terminal, job)
    while True:
        _, status = os.waitpid(job, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            os.tcsetpgrp(terminal, os.getpgrp())
            continue
        if os.WIFSIGNALED(status):
            number = os.WTERMSIG(status)
            signal.signal(number, signal.SIG_DFL)
            os.kill(os.getpid(), number)
        sys.exit(os.WEXITSTATUS(status))


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if arguments[:1] != ["--job"] or "--" not in arguments:
        sys.exit("usage: player_driver.py --job [--background] -- COMMAND [ARGS...]")
    split = arguments.index("--")
    job_control_shell(arguments[split + 1:], background="--background" in arguments[:split])
