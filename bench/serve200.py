# A server answering 200 concurrent clients: each round every client sends
# a request, the server waits on its 200 connections with select and answers
# each that is ready, then every client reads its answer. 50 rounds.
import select
import socket

l = socket.socket()
l.bind(("127.0.0.1", 0))
l.listen(256)
clients, conns = [], []
for _ in range(200):
    clients.append(socket.create_connection(l.getsockname()))
    conns.append(l.accept()[0])
answered = 0
for _ in range(50):
    for c in clients:
        c.sendall(b"ping")
    pending = 200
    while pending > 0:
        ready, _, _ = select.select(conns, [], [])
        for p in ready:
            if p.recv(4):
                p.sendall(b"pong")
                pending -= 1
                answered += 1
    for c in clients:
        c.recv(4)
for p in clients + conns:
    p.close()
l.close()
print(answered)
