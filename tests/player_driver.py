"""Runs the songbox player as a user would and records what it prints.

Its standard input is a pipe, a pseudo-terminal or nothing; its output is read
as it comes. This process may itself be held up on a busy machine, so every
moment it notes is a bound, never a guess: each piece of output is known to have
been written after one moment (when all output had been read and it was not
there yet) and before another (when it had been read).
"""

import fcntl
import os
import re
import resource
import select
import signal
import struct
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
STATUS_INTERVAL = 0.3   # seconds of pause after each status line
START_TIMEOUT = 30.0    # loading and filling the ring, slower under sanitizers
STOP_TIMEOUT = 10.0
REQUEST_TIMEOUT = 10.0  # seconds for the player to read a key or handle a signal
WATCH_INTERVAL = 0.002  # seconds between looks while waiting for a request to be taken
WAIT_SLICE = 0.005      # seconds: the longest wait for output that leaves no moment noted


def build_dir():
    path = os.environ.get("SONGBOX_BUILD_DIR")
    if not path:
        sys.exit("SONGBOX_BUILD_DIR must name the build directory")
    return path


def player_path():
    """SONGBOX_PLAYER (another build of the player, such as the size build),
    else the build's own songbox."""
    return os.environ.get("SONGBOX_PLAYER") or os.path.join(build_dir(), "songbox")


class HeldUp(Exception):
    """This process was held up too long to tell what it set out to measure.
    Says nothing about the player; the measurement is worth making again."""


class StatusLine:
    def __init__(self, match, written):
        self.order = int(match["order"])
        self.row = int(match["row"])
        self.seconds = float(match["seconds"])
        self.marker = match["marker"].decode()
        self.end = match.end()   # offset in the output just past the line
        # The line was written (its last byte) after not_before and before arrived.
        self.not_before, self.arrived = written


class Request:
    """A key or a signal sent to the player, and what was seen of its taking.

    lines_before counts the status lines the player printed before it read the
    key or handled the signal, when exact is true: then every line printed
    before that had been read by the moment it was last seen not yet taken,
    which holds when that moment and the one it was seen taken lie less than a
    status interval apart (a line printed in between would have had to be
    followed by a whole pause before the taking)."""

    def __init__(self, sent, lines_before, exact, taken_after, taken_by):
        self.sent = sent                   # just after it was sent
        self.lines_before = lines_before
        self.exact = exact
        self.taken_after = taken_after     # taken later than this moment...
        self.taken_by = taken_by           # ...and by this one


class PlayerRun:
    """One run of the player. stdin is bytes already waiting (then closed),
    "pipe" (kept open for send), "devnull", "closed", "terminal" (a job in
    the terminal's foreground) or "background terminal". On a terminal, size
    is its (columns, lines); without, the terminal tells no size."""

    def __init__(self, argv, stdin="pipe", wrapper=(), env=None, size=None):
        self.output = b""
        self.errors = b""
        self.lines = []
        self._parsed_to = 0
        self._chunks = []        # (end offset in output, not before, arrived) of each read
        self._all_read_at = time.monotonic()   # all output written before this has been read
        self._input = None
        self._terminal = None
        self._job = None   # the player's pid when it runs as a job of a shell
        self.terminal_before = None
        self.terminal_after = None   # the settings once the player has ended
        argv = list(wrapper) + list(argv)
        self._env = None if env is None else dict(os.environ, **env)
        if stdin in ("terminal", "background terminal"):
            self._start_on_terminal(argv, background=stdin != "terminal", size=size)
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
            preexec_fn=prepare, env=self._env)
        if isinstance(stdin, bytes):
            os.close(child_stdin)
        if stdin == "pipe":
            self._input = self.process.stdin.fileno()
        self._sources = {self.process.stdout.fileno(): "output",
                         self.process.stderr.fileno(): "errors"}

    def _start_on_terminal(self, argv, background, size):
        master, slave = os.openpty()
        self._terminal = slave
        if size:
            set_terminal_size(slave, *size)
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
            start_new_session=True, preexec_fn=become_terminal_owner, env=self._env)
        self._input = master
        self._sources = {master: "output"}

    def job_pid(self):
        """The player's own pid when it runs as a job of the shell."""
        deadline = time.monotonic() + START_TIMEOUT
        while self._job is None:
            self._job = self._started_job()
            if self._job is None:
                if time.monotonic() > deadline:
                    raise AssertionError("the shell started no job")
                time.sleep(0.01)
        return self._job

    def _started_job(self):
        try:
            with open(f"/proc/{self.process.pid}/task/{self.process.pid}/children") as children:
                pids = children.read().split()
        except (FileNotFoundError, ProcessLookupError):   # the shell has ended, or is ending
            return None
        return int(pids[0]) if pids else None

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

    def press(self, keys):
        """Sends keys at once; the request is taken when the player reads the
        first. On a terminal, only in the keyboard mode: typed into line
        editing, keys wait unseen for the end of the line."""
        return self._request(lambda: os.write(self._input, keys),
                             lambda: self._unread_input() < len(keys))

    def send_signal(self, number):
        """Sends a signal to the player; taken when the player handles it."""
        player = self.player_pid()
        return self._request(lambda: os.kill(player, number),
                             lambda: not signal_pending(player, number))

    def press_signal_key(self, key, number):
        """A key that the terminal turns into a signal for the job, like Ctrl-C."""
        player = self.player_pid()

        def taken():
            self._unread_input()   # has the terminal take in what was typed, sending the signal
            return not signal_pending(player, number)

        return self._request(lambda: os.write(self._input, key), taken)

    def player_pid(self):
        return self.job_pid() if self._terminal is not None else self.process.pid

    def _unread_input(self):
        """Bytes sent that the player has not read yet."""
        if self._terminal is not None:
            # A poll waits for what was typed to reach the terminal's input
            # queue, which the count of the queue alone does not.
            if not select.select([self._terminal], [], [], 0)[0]:
                return 0
            return queued_bytes(self._terminal)
        return queued_bytes(self._input)

    def _request(self, send, taken):
        """Sends and watches until taken, reading output between looks."""
        mark = (len(self.lines), self.read_available())
        taken_after = time.monotonic()
        send()
        sent = time.monotonic()
        deadline = sent + REQUEST_TIMEOUT
        candidate = None
        while True:
            look = time.monotonic()
            if taken():
                taken_by = time.monotonic()
                break
            # Not taken at look: everything read before it came before the taking.
            taken_after = look
            if candidate is not None:
                mark = candidate
            if look > deadline:
                raise AssertionError(f"the player did not take the request within {REQUEST_TIMEOUT} s: "
                                     + self.describe())
            all_read_at = self.read_available()
            candidate = (len(self.lines), all_read_at)
            time.sleep(WATCH_INTERVAL)
        lines_before, all_read_at = mark
        exact = taken_by - all_read_at < STATUS_INTERVAL
        return Request(sent, lines_before, exact, taken_after, taken_by)

    def terminal_settings(self):
        return termios.tcgetattr(self._terminal)

    def resize(self, columns, lines):
        """As a terminal window resized: the job in the foreground gets SIGWINCH."""
        set_terminal_size(self._terminal, columns, lines)

    def pump(self, timeout):
        """Waits up to timeout seconds for output, then reads all there is;
        False once all output has ended."""
        if not self._sources:
            time.sleep(timeout)
            return False
        deadline = time.monotonic() + timeout
        while True:
            moment = time.monotonic()
            slice_seconds = max(0.0, min(WAIT_SLICE, deadline - moment))
            ready, _, _ = select.select(list(self._sources), [], [], slice_seconds)
            if ready or time.monotonic() >= deadline:
                break
            # Nothing came through the slice: all written before it has been read.
            self._all_read_at = moment
        self.read_available()
        return bool(self._sources)

    def read_available(self):
        """Reads all the output written so far. Returns the moment before which
        everything written has been read."""
        while True:
            moment = time.monotonic()
            if not self._sources:
                break
            # On a pty, a poll that finds nothing first waits for what was written to pass.
            ready, _, _ = select.select(list(self._sources), [], [], 0)
            if not ready:
                break
            for fd in ready:
                self._read(fd)
        self._all_read_at = moment
        return moment

    def _read(self, fd):
        try:
            chunk = os.read(fd, 65536)
        except OSError:   # a pty reads EIO once no one holds its other side
            chunk = b""
        arrived = time.monotonic()
        if not chunk:
            del self._sources[fd]
        elif self._sources[fd] == "output":
            self.output += chunk
            self._chunks.append((len(self.output), self._all_read_at, arrived))
            self._parse()
        else:
            self.errors += chunk

    def written(self, offset):
        """(not before, before): when the output byte at offset was written."""
        for end, not_before, arrived in self._chunks:
            if offset < end:
                return not_before, arrived
        raise IndexError(offset)

    def _parse(self):
        while True:
            match = STATUS_LINE.search(self.output, self._parsed_to)
            if not match:
                return
            self.lines.append(StatusLine(match, self.written(match.end() - 1)))
            self._parsed_to = match.end()

    def pause_after_last_line(self):
        """(at least, at most) seconds between the last status line and what
        the player wrote next, once it has ended."""
        last = self.lines[-1]
        next_not_before, next_arrived = self.written(last.end)
        return next_not_before - last.arrived, next_arrived - last.not_before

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

    def wait_until(self, condition, what, timeout=START_TIMEOUT):
        """Reads output until condition() holds."""
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError(f"waited {timeout} s for {what}: {self.describe()}")
            if self.process.poll() is not None:
                raise AssertionError(f"ended while waiting for {what}: {self.describe()}")
            self.pump(0.01)

    def child_running(self, path):
        """The pid of the started process's child that runs the program at path."""
        with open(f"/proc/{self.process.pid}/task/{self.process.pid}/children") as children:
            for pid in children.read().split():
                try:
                    if os.readlink(f"/proc/{pid}/exe") == os.path.realpath(path):
                        return int(pid)
                except FileNotFoundError:
                    pass
        raise AssertionError(f"no child runs {path}")

    def wait_for_end_of(self, pid, timeout=STOP_TIMEOUT):
        """Reads output until process pid has ended; returns the moment it was seen ended."""
        deadline = time.monotonic() + timeout
        while process_running(pid):
            if time.monotonic() > deadline:
                raise AssertionError(f"process {pid} still running {timeout} s later: {self.describe()}")
            self.pump(WAIT_SLICE)
        return time.monotonic()

    def wait_exit(self, timeout=STOP_TIMEOUT):
        deadline = time.monotonic() + timeout
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                self.process.kill()
                self.process.wait()
                raise AssertionError(f"player still running {timeout} s later: {self.describe()}")
            self.pump(0.02)
        if self._terminal is not None:
            self.terminal_after = termios.tcgetattr(self._terminal)
            # A pty whose other side we hold never ends: what was written is all there is.
            self.read_available()
        else:
            # Until every writer is gone, which may include the player's children.
            deadline = time.monotonic() + timeout
            while self.pump(0.2) and time.monotonic() < deadline:
                pass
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
        """Ends a run that a failed test left behind, with a job of its shell:
        left in the background, a job would play on after the terminal closes."""
        if self.process.poll() is None:
            job = self._job or self._started_job() if self.terminal_before is not None else None
            if job is not None:
                try:
                    os.killpg(job, signal.SIGKILL)   # the job leads its own process group
                except ProcessLookupError:
                    pass
            self.process.kill()
            self.process.wait()
        if self._terminal is not None or self.process.stdout:
            try:
                self.close()
            except OSError:
                pass

    def seconds_waiting_for_a_processor(self):
        """How long the player's main thread has been ready to run but not
        running; 0 on a kernel that does not keep count."""
        try:
            with open(f"/proc/{self.player_pid()}/schedstat") as stat:
                return int(stat.read().split()[1]) / 1e9
        except FileNotFoundError:
            return 0.0

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        ticks = int(fields[11]) + int(fields[12])   # utime and stime
        return ticks / os.sysconf("SC_CLK_TCK")

    def describe(self):
        text = f"output {self.output[-600:]!r}"
        if self.errors:
            text += f", errors {self.errors[-2000:]!r}"
        return text


def set_terminal_size(fd, columns, lines):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", lines, columns, 0, 0))


def queued_bytes(fd):
    """Bytes waiting to be read from the pipe or terminal that fd is an end of."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]


def process_running(pid):
    """Whether pid names a process that has not ended (a zombie has)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except (FileNotFoundError, ProcessLookupError):   # gone before the open, or before the read
        return False


def signal_pending(pid, number):
    """Whether the signal waits to be handled by the process (False once it has ended)."""
    try:
        with open(f"/proc/{pid}/status") as status:
            masks = [int(line.split()[1], 16) for line in status
                     if line.startswith(("SigPnd:", "ShdPnd:"))]
    except (FileNotFoundError, ProcessLookupError):   # gone before the open, or before the read
        return False
    return any(mask & (1 << (number - 1)) for mask in masks)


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
