# SPDX-License-Identifier: GPL-2.0-or-later
"""Starts a program on a fresh 80x25 pseudo-terminal that claims 24-bit colour."""
import fcntl, os, pty, struct, termios


def spawn(argv, cwd=None):
    """Returns (pid, fd of the terminal's master side)."""
    pid, fd = pty.fork()
    if pid == 0:
        if cwd:
            os.chdir(cwd)
        os.environ["TERM"] = "xterm-256color"
        os.environ["COLORTERM"] = "truecolor"
        os.execvp(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    return pid, fd
