# connect_proxy.py PORT LOG: an HTTP proxy on 127.0.0.1:PORT that only tunnels (CONNECT to port
# 443). Writes "ready" to LOG once it listens, then each request line it reads; every byte a
# client sent it, the tunnels' included, goes to LOG.bytes, so a check can tell what a proxy
# could have read.
import socket, sys, threading

port, log = int(sys.argv[1]), sys.argv[2]
lock = threading.Lock()


def record(line=None, data=None):
    with lock:
        if line is not None:
            with open(log, "a") as f:
                f.write(line + "\n")
        if data:
            with open(log + ".bytes", "ab") as f:
                f.write(data)


def pump(src, dst, seen):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            if seen:
                record(data=data)
            dst.sendall(data)
    except OSError:
        pass
    finally:
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve(client):
    head = b""
    while b"\r\n\r\n" not in head:
        data = client.recv(4096)
        if not data:
            client.close()
            return
        head += data
        if len(head) > 65536:
            client.close()
            return
    record(data=head)
    head, rest = head.split(b"\r\n\r\n", 1)
    line = head.split(b"\r\n", 1)[0].decode("latin-1")
    record(line)
    parts = line.split()
    if len(parts) != 3 or parts[0] != "CONNECT" or not parts[1].endswith(":443"):
        client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        client.close()
        return
    try:
        upstream = socket.create_connection((parts[1].rsplit(":", 1)[0], 443), timeout=30)
        upstream.settimeout(None)
    except OSError:
        client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
        client.close()
        return
    client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    if rest:
        upstream.sendall(rest)
    threading.Thread(target=pump, args=(upstream, client, False), daemon=True).start()
    pump(client, upstream, True)


listener = socket.create_server(("127.0.0.1", port))
open(log, "a").write("ready\n")
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
