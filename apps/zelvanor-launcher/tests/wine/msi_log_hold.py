#!/usr/bin/env python3
"""msi_log_hold.py FIFO LOG HELD GO: reads a Windows Installer log that msiexec writes into the
named pipe FIFO, copying it to LOG, and holds the install at its progress dialog: once the log says
the dialog is up it stops reading and creates the file HELD; the installer then waits on its next
log lines (the pipe holds one page) with the dialog on screen, until the file GO exists. Then it
reads the rest. HELD says "ended" when the log ended before the dialog came."""
import fcntl
import os
import sys
import time

F_SETPIPE_SZ = 1031
MARK = b"ProgressDlg. Return value"

fifo, log, held, go = sys.argv[1:5]
# Opened for writing too, so the open does not wait for msiexec and the pipe is made small before
# anything is written; read-only once msiexec writes, so that its end is seen.
both = os.open(fifo, os.O_RDWR)
fcntl.fcntl(both, F_SETPIPE_SZ, 4096)
seen = b""
with open(log, "wb") as out:
    chunk = os.read(both, 4096)
    reader = os.open(fifo, os.O_RDONLY)
    os.close(both)
    while chunk:
        out.write(chunk)
        out.flush()
        seen = (seen + chunk)[-4096:]
        if MARK in seen:
            break
        chunk = os.read(reader, 4096)
    with open(held, "w") as f:
        f.write("held\n" if chunk else "ended\n")
    while chunk and not os.path.exists(go):
        time.sleep(0.1)
    while chunk:
        chunk = os.read(reader, 65536)
        out.write(chunk)
