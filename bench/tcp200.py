# 200 MiB through one loopback TCP connection: a client socket sends 64 KiB
# chunks, the connection its listener accepted reads them back.
import socket

l = socket.socket()
l.bind(("127.0.0.1", 0))
l.listen(16)
c = socket.create_connection(l.getsockname())
s, _ = l.accept()
chunk = bytes(65536)
total = 0
for _ in range(3200):
    c.sendall(chunk)
    n = 0
    while n < 65536:
        n += len(s.recv(65536))
    total += n
c.close()
s.close()
l.close()
print(total)
