#!/usr/bin/env python3
"""Three tolvaris-server instances behind haproxy (deploy/haproxy.cfg) on
loopback, under searches from 16 clients while one instance is killed and
restarted and a new store is published into the served library.

Fails when a search fails that was not in flight at the kill, when a search
for a word the library holds comes back empty, when the restarted instance
is not sent searches again, or when password guessing from one address
keeps the right password from working from another address.

    cluster_test.py --server tolvaris-server --cli tolvaris-cli \
        --samples samples/library --config deploy/haproxy.cfg [--seconds 30]
"""

import argparse
import http.client
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

USER = "alice"
PASSWORD = "correct horse battery"
# Words of the sample library, each in many cards of every version published.
WORDS = ["debris", "transit", "water", "rail", "budget", "trust", "data", "orbit"]
CLIENTS = 16


def free_ports(count):
    """`count` distinct free loopback ports: all held open until every one is
    chosen, since a port just closed is often the next one given out."""
    sockets = [socket.socket() for _ in range(count)]
    try:
        for sock in sockets:
            sock.bind(("127.0.0.1", 0))
        return [sock.getsockname()[1] for sock in sockets]
    finally:
        for sock in sockets:
            sock.close()


def wait_for(what, check, seconds=15.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if check():
                return
        except OSError:
            pass
        time.sleep(0.05)
    raise SystemExit(f"cluster: {what} did not happen within {seconds:.0f} s")


def request(port, method, path, body=None, token=None, source=None, timeout=20):
    """(status, headers, parsed JSON or text) of one request on its own connection.

    Only a request that must come from another client address binds its
    source: binding before connecting reserves a local port outright, so
    thousands of short searches a second would run out of ports, where a
    plain connect reuses a loopback port still waiting out its close."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout,
                                      source_address=(source, 0) if source else None)
    try:
        headers = {}
        data = None
        if body is not None:
            data = json.dumps(body).encode()
            headers["Content-Type"] = "application/json"
        if token:
            headers["Authorization"] = "Bearer " + token
        conn.request(method, path, body=data, headers=headers)
        reply = conn.getresponse()
        raw = reply.read()
        try:
            parsed = json.loads(raw)
        except ValueError:
            parsed = raw.decode("utf-8", "replace")
        return reply.status, dict(reply.getheaders()), parsed
    finally:
        conn.close()


def login(port, password, source=None):
    return request(port, "POST", "/api/login", {"username": USER, "password": password},
                   source=source)


class Instance:
    """One tolvaris-server on its own port; its console goes to a log file."""

    def __init__(self, args, work, library, users, number, port):
        self.args = args
        self.library = library
        self.users = users
        self.port = port
        self.log_path = os.path.join(work, f"instance{number}.log")
        self.process = None

    def start(self):
        log = open(self.log_path, "a")
        self.process = subprocess.Popen(
            [self.args.server, "--library", self.library, "--users", self.users,
             "--listen", f"127.0.0.1:{self.port}", "--trusted-proxy", "127.0.0.1"],
            stdout=subprocess.PIPE, stderr=log, text=True)
        log.close()
        line = self.process.stdout.readline()
        if not line.startswith("Listening on"):
            raise SystemExit(f"cluster: instance on {self.port} did not start: {line!r}; "
                             f"see {self.log_path}")

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.kill()

    def searches_logged(self):
        with open(self.log_path, errors="replace") as log:
            return sum(1 for line in log if "/api/search" in line)


def run(cmd, **kwargs):
    result = subprocess.run(cmd, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise SystemExit(f"cluster: {' '.join(cmd)} failed ({result.returncode}): "
                         f"{result.stderr.strip()}")
    return result.stdout


def haproxy_config(args, front, instances, stats):
    """deploy/haproxy.cfg with this run's ports."""
    with open(args.config) as shipped:
        text = shipped.read()
    text = text.replace("bind 127.0.0.1:8800", f"bind 127.0.0.1:{front}")
    for number, instance in enumerate(instances, start=1):
        text = text.replace(f"server s{number} 127.0.0.1:880{number}",
                            f"server s{number} 127.0.0.1:{instance.port}")
    if text.count("127.0.0.1:880") != 0:
        raise SystemExit("cluster: deploy/haproxy.cfg no longer has the ports this test replaces")
    text += f"\nlisten stats\n    bind 127.0.0.1:{stats}\n    stats enable\n    stats uri /stats\n"
    return text


class Load:
    """CLIENTS threads searching through the balancer until stopped."""

    def __init__(self, front, token, databases):
        self.front = front
        self.token = token
        self.databases = databases
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.done = []  # (start, end, word, status or exception text, result count)

    def client(self, seed):
        rng = random.Random(seed)
        while not self.stop.is_set():
            word = rng.choice(WORDS)
            start = time.monotonic()
            try:
                status, _, body = request(self.front, "POST", "/api/search",
                                          {"query": word, "db_paths": self.databases,
                                           "max_results": 200}, self.token)
                count = len(body["results"]) if status == 200 else 0
                outcome = status
            except Exception as error:  # noqa: BLE001 - every failure is recorded
                outcome, count = f"{type(error).__name__}: {error}", 0
            with self.lock:
                self.done.append((start, time.monotonic(), word, outcome, count))

    def __enter__(self):
        self.threads = [threading.Thread(target=self.client, args=(idx,), daemon=True)
                        for idx in range(CLIENTS)]
        for thread in self.threads:
            thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        for thread in self.threads:
            thread.join(30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--haproxy", default=shutil.which("haproxy") or "haproxy")
    parser.add_argument("--seconds", type=float, default=30.0)
    args = parser.parse_args()
    if not shutil.which(args.haproxy):
        raise SystemExit("cluster: haproxy is not installed (scripts/install-deps installs it)")

    faults = []
    work = tempfile.mkdtemp(prefix="tolvaris-cluster-")
    instances = []
    balancer = None
    try:
        # The documents are indexed in a folder of their own and published
        # into the served library, as a team would.
        documents = os.path.join(work, "documents")
        library = os.path.join(work, "library")
        served = os.path.join(library, "Team")
        shutil.copytree(args.samples, documents)
        run([args.cli, "update", documents])
        run([args.cli, "publish", documents, served])
        users = os.path.join(work, "users")
        run([args.server, "adduser", users, USER], input=PASSWORD + "\n")

        ports = free_ports(5)
        instances = [Instance(args, work, library, users, number, ports[number - 1])
                     for number in (1, 2, 3)]
        starters = [threading.Thread(target=instance.start) for instance in instances]
        for starter in starters:
            starter.start()
        for starter in starters:
            starter.join()
        if any(instance.process is None or instance.process.poll() is not None
               for instance in instances):
            raise SystemExit("cluster: an instance did not start")

        front, stats = ports[3], ports[4]
        config = os.path.join(work, "haproxy.cfg")
        with open(config, "w") as out:
            out.write(haproxy_config(args, front, instances, stats))
        balancer_log = open(os.path.join(work, "haproxy.log"), "w")
        balancer = subprocess.Popen([args.haproxy, "-db", "-f", config],
                                    stdout=balancer_log, stderr=subprocess.STDOUT)
        wait_for("the balancer's health checks",
                 lambda: request(front, "GET", "/healthz", timeout=2)[0] == 200)
        # Every instance up in the balancer before the load starts.
        wait_for("all three instances up",
                 lambda: request(stats, "GET", "/stats;csv", timeout=2)[2].count(",UP,") >= 3)

        status, _, body = login(front, PASSWORD)
        if status != 200:
            raise SystemExit(f"cluster: login through the balancer gave {status}: {body}")
        token = body["token"]
        status, _, body = request(front, "GET", "/api/collections", token=token)
        databases = [db["rel_path"] for collection in body.values()
                     for db in collection["databases"]] if status == 200 else []
        if status != 200 or not databases:
            raise SystemExit(f"cluster: the balancer lists no database: {status} {body}")

        victim = instances[1]
        seconds = args.seconds
        with Load(front, token, databases) as load:
            time.sleep(seconds * 0.25)
            kill_time = time.monotonic()
            victim.kill()
            time.sleep(seconds * 0.2)
            logged_before = victim.searches_logged()
            victim.start()
            time.sleep(seconds * 0.15)
            # A new store: one more document, indexed and published over the served one.
            shutil.copy(os.path.join(args.samples, "Orbital Debris Aff.docx"),
                        os.path.join(documents, "Orbital Debris Aff (copy).docx"))
            run([args.cli, "update", documents])
            run([args.cli, "publish", documents, served])
            time.sleep(seconds * 0.4)
        served_during_load = victim.searches_logged() - logged_before

        searches = load.done
        in_flight = [s for s in searches if s[0] <= kill_time <= s[1]]
        failed = [s for s in searches if s[3] != 200 and s not in in_flight]
        empty = [s for s in searches if s[3] == 200 and s[4] == 0]
        print(f"cluster: {len(searches)} searches in {seconds:.0f} s from {CLIENTS} clients, "
              f"{len(in_flight)} in flight at the kill "
              f"({sum(1 for s in in_flight if s[3] != 200)} of them failed)")
        latencies = sorted(s[1] - s[0] for s in searches)
        if latencies:
            p99 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))]
            print(f"cluster: p50 {latencies[len(latencies) // 2] * 1000:.0f} ms, "
                  f"p99 {p99 * 1000:.0f} ms")
        for start, _, word, outcome, _ in failed[:10]:
            faults.append(f"search '{word}' at {start - kill_time:+.2f} s from the kill "
                          f"failed: {outcome}")
        if len(failed) > 10:
            faults.append(f"... {len(failed) - 10} more failed searches")
        for start, _, word, _, _ in empty[:10]:
            faults.append(f"search '{word}' at {start - kill_time:+.2f} s from the kill "
                          f"answered 200 with no results")
        # The restarted instance back in the balancer's rotation.
        wait_for("the restarted instance up in the balancer",
                 lambda: re.search(r"^be_tolvaris,s2,.*?,UP,",
                                   request(stats, "GET", "/stats;csv", timeout=2)[2],
                                   re.MULTILINE) is not None)
        logged_before = victim.searches_logged()
        for _ in range(30):
            request(front, "POST", "/api/search", {"query": "rail", "db_paths": databases}, token)
        if victim.searches_logged() == logged_before:
            faults.append("the restarted instance was sent none of 30 searches")
        print(f"cluster: the restarted instance answered {served_during_load} searches under "
              f"load and {victim.searches_logged() - logged_before} of 30 after")
        status, _, body = request(victim.port, "POST", "/api/search", {"query": "debris", "db_paths": databases}, token)
        if status != 200 or not body["results"]:
            faults.append(f"the restarted instance does not answer a search directly: {status}")

        # Password guessing from one client address; the user, from another,
        # still logs in.
        refused = 0
        for _ in range(30):
            status, headers, _ = login(front, "wrong guess", source="127.0.0.2")
            if status == 429:
                refused += 1
                if "retry-after" not in (name.lower() for name in headers):
                    faults.append("a refused login carries no Retry-After")
                    break
            elif status != 401:
                faults.append(f"a wrong password was answered {status}")
                break
        if refused == 0:
            faults.append("30 wrong passwords from one address were never refused")
        status, _, _ = login(front, PASSWORD, source="127.0.0.2")
        if status != 429:
            faults.append(f"the guessing address logged in ({status}) while it was refused")
        status, _, body = login(front, PASSWORD, source="127.0.0.3")
        if status != 200:
            faults.append(f"the right password from another address was refused: {status} "
                          f"{body}")
        print(f"cluster: guessing from 127.0.0.2 refused {refused} of 30 tries; "
              f"the right password from 127.0.0.3 gave {status}")
    finally:
        for instance in instances:
            instance.stop()
        if balancer:
            balancer.terminate()
            balancer.wait(5)
        if os.environ.get("TOLVARIS_CLUSTER_KEEP"):
            print(f"cluster: logs kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)

    for fault in faults:
        print("cluster: FAULT: " + fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
