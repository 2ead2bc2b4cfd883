#!/usr/bin/env python3
"""A small HTTP/2 server over TLS 1.3 for the tests, where nginx cannot be told to misbehave.

    h2_server.py --root DIR --cert CERT --key KEY --log FILE [--stall PATH=OFFSET ...]

Listens on 127.0.0.1 on a free port and prints "PORT <n>" once it accepts connections. Serves the
files of DIR (GET only; "Range: bytes=N-" answered 206 with Content-Range; anything else outside
DIR or missing is 404), each connection offering h2 only by ALPN. It honours the client's flow
control and the socket's back-pressure, so a client that stops reading a stream stops the stream.

--stall PATH=OFFSET: the first request for PATH gets its head and the first OFFSET bytes of its
body, and then nothing: the stream stays open and the connection keeps serving its other streams.
Later requests for PATH are answered in full.

--hold N: heads go at once, but no body until N requests have arrived, over all connections
together; then each connection writes the whole bodies of all its answers in one go, the largest
first. What a client then has to sort out of one connection's buffer is fixed by the test rather
than by timing.

Every request appends "<path> <range or ->" and a line feed to the log file.
"""

import argparse
import asyncio
import os
import ssl
import sys

import h2.config
import h2.connection
import h2.events
import h2.exceptions


class Site:
    def __init__(self, root, log_path, stalls, hold):
        self.root = os.path.realpath(root)
        self.log_path = log_path
        self.stalls = dict(stalls)  # path -> offset, dropped once used
        self.hold = hold  # requests still to come before the held answers go
        self.held = []  # connections with answers waiting

    def arrived(self, connection):
        self.hold -= 1
        if connection not in self.held:
            self.held.append(connection)
        if self.hold == 0:
            for held in self.held:
                held.release()
            self.held = []

    def log(self, path, range_header):
        with open(self.log_path, "a", encoding="utf-8") as log:
            log.write(f"{path} {range_header or '-'}\n")

    def file(self, path):
        full = os.path.realpath(os.path.join(self.root, path.lstrip("/")))
        if not full.startswith(self.root + os.sep) or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()


class Stream:
    def __init__(self, body, stop_at):
        self.body = body
        self.sent = 0
        self.stop_at = stop_at  # len(body) unless the stream stalls


class Connection(asyncio.Protocol):
    def __init__(self, site):
        self.site = site
        self.streams = {}
        self.writable = True
        self.waiting = []  # held bodies: (stream id, body)

    def connection_made(self, transport):
        self.transport = transport
        config = h2.config.H2Configuration(client_side=False, header_encoding="utf-8")
        self.h2 = h2.connection.H2Connection(config=config)
        self.h2.initiate_connection()
        self.flush()

    def data_received(self, data):
        try:
            events = self.h2.receive_data(data)
        except h2.exceptions.ProtocolError:
            self.flush()
            self.transport.close()
            return
        for event in events:
            if isinstance(event, h2.events.RequestReceived):
                self.answer(event.stream_id, dict(event.headers))
            elif isinstance(event, h2.events.DataReceived):
                self.h2.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
            elif isinstance(event, h2.events.StreamReset):
                self.streams.pop(event.stream_id, None)
        self.pump()

    def pause_writing(self):
        self.writable = False

    def resume_writing(self):
        self.writable = True
        self.pump()

    def answer(self, stream_id, headers):
        path = headers.get(":path", "")
        range_header = headers.get("range")
        self.site.log(path, range_header)
        body = self.site.file(path) if headers.get(":method") == "GET" else None
        if body is None:
            self.h2.send_headers(stream_id, [(":status", "404"), ("content-length", "0")], end_stream=True)
            return
        status, start = "200", 0
        extra = []
        if range_header and range_header.startswith("bytes=") and range_header.endswith("-"):
            start = int(range_header[6:-1])
            if start >= len(body):
                self.h2.send_headers(stream_id, [(":status", "416"), ("content-length", "0")], end_stream=True)
                return
            status = "206"
            extra = [("content-range", f"bytes {start}-{len(body) - 1}/{len(body)}")]
        body = body[start:]
        head = [(":status", status), ("content-length", str(len(body)))] + extra
        if self.site.hold > 0:
            self.h2.send_headers(stream_id, head)
            self.flush()
            self.waiting.append((stream_id, body))
            self.site.arrived(self)
            return
        stop_at = len(body)
        if path in self.site.stalls:
            stop_at = min(stop_at, self.site.stalls.pop(path))
        self.h2.send_headers(stream_id, head)
        self.streams[stream_id] = Stream(body, stop_at)

    def release(self):
        waiting, self.waiting = self.waiting, []
        for stream_id, body in sorted(waiting, key=lambda answer: -len(answer[1])):
            frame = self.h2.max_outbound_frame_size
            for at in range(0, len(body), frame):
                self.h2.send_data(stream_id, body[at:at + frame])
            self.h2.end_stream(stream_id)
        self.flush()

    def pump(self):
        # Sends what the windows allow, round robin over the streams, one frame at a time, until the
        # socket pushes back.
        progress = True
        while progress and self.writable:
            progress = False
            for stream_id, stream in list(self.streams.items()):
                if stream.sent == len(stream.body):
                    del self.streams[stream_id]
                    try:
                        self.h2.end_stream(stream_id)
                    except h2.exceptions.StreamClosedError:
                        pass
                    progress = True
                    continue
                size = min(self.h2.local_flow_control_window(stream_id), self.h2.max_outbound_frame_size,
                           stream.stop_at - stream.sent)
                if size <= 0:
                    continue
                try:
                    self.h2.send_data(stream_id, stream.body[stream.sent:stream.sent + size])
                except h2.exceptions.StreamClosedError:
                    del self.streams[stream_id]
                    continue
                stream.sent += size
                progress = True
            self.flush()

    def flush(self):
        data = self.h2.data_to_send()
        if data:
            self.transport.write(data)

    def connection_lost(self, exc):
        self.streams.clear()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--stall", action="append", default=[])
    parser.add_argument("--hold", type=int, default=0)
    args = parser.parse_args()
    stalls = []
    for spec in args.stall:
        path, offset = spec.rsplit("=", 1)
        stalls.append((path, int(offset)))
    site = Site(args.root, args.log, stalls, args.hold)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_3
    context.load_cert_chain(args.cert, args.key)
    context.set_alpn_protocols(["h2"])

    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: Connection(site), "127.0.0.1", 0, ssl=context)
    port = server.sockets[0].getsockname()[1]
    print(f"PORT {port}", flush=True)
    await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
