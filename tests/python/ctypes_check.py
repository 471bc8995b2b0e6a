#!/usr/bin/env python3
"""The SDK from a second language: Python's ctypes over the plain C layer.

Starts vorl-sandbox, loads libvorlsdk through ctypes with the environment
pointing it at the sandbox (the SDK reads it when the library loads), asks
for delivery inside vorl_update, and checks vorl_init_with_game_info,
vorl_query_products and vorl_post_event against what the sandbox saw.
Exits 0 when every check holds.

usage: ctypes_check.py LIBRARY SANDBOX_PROGRAM
"""
import ctypes
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

APP_ID = b"10001"
APP_KEY = b"sandbox-app-key-10001"

CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p)


class GameInfo(ctypes.Structure):
    _fields_ = [(name, ctypes.c_char_p) for name in (
        "product_name", "product_version", "product_id", "client_id", "client_secret",
        "sandbox_id", "deployment_id")]


def check(condition, what):
    if not condition:
        raise AssertionError(what)
    print("ok   " + what)


def main(library, sandbox_program):
    scratch = tempfile.mkdtemp(prefix="vorl-ctypes-")
    sandbox = subprocess.Popen(
        [sandbox_program, "--port", "0", "--state-dir", os.path.join(scratch, "state")],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        line = sandbox.stdout.readline().strip()
        check(line.startswith("listening https://"), "the sandbox listens: " + line)
        base = line.split(" ", 1)[1]
        ca_file = os.path.join(scratch, "state", "ca.pem")
        # Read by the SDK when the library loads, so set before loading it.
        os.environ.update({"VORL_SDK_API_BASE": base, "VORL_SDK_CA_FILE": ca_file,
                           "XDG_DATA_HOME": scratch, "HOME": scratch})
        os.chdir(scratch)
        sdk = ctypes.CDLL(library)
        sdk.vorl_version.restype = ctypes.c_char_p
        print("vorlsdk " + sdk.vorl_version().decode())

        answers = []
        game_thread = threading.get_ident()

        @CALLBACK
        def on_result(code, message, data, user):
            answers.append({"code": code, "message": message.decode(), "data": data.decode(),
                            "user": user, "thread": threading.get_ident()})

        def update_until(count, seconds=20):
            end = time.time() + seconds
            while len(answers) < count and time.time() < end:
                sdk.vorl_update()
                time.sleep(0.016)
            return len(answers) >= count

        check(sdk.vorl_set_dispatch(7) == -1, "an unknown dispatch mode is refused")
        check(sdk.vorl_set_dispatch(1) == 0, "delivery inside vorl_update")

        # The launcher would pass the EOS sandbox and deployment ids; here
        # the game hands them over itself.
        info = GameInfo(sandbox_id=b"sandbox-sim", deployment_id=b"deployment-sim")
        sdk.vorl_init_with_game_info(APP_ID, APP_KEY, ctypes.byref(info), on_result,
                                     ctypes.c_void_p(1))
        check(not answers, "nothing is delivered outside vorl_update")
        check(update_until(1), "vorl_init answers inside vorl_update")
        check(answers[0]["code"] == 200 and answers[0]["message"] == "Epic Init Success!",
              "vorl_init: 200 Epic Init Success! (" + str(answers[0]) + ")")
        check(answers[0]["user"] == 1 and answers[0]["thread"] == game_thread,
              "the user pointer comes back, on the thread that calls vorl_update")

        sdk.vorl_query_products(on_result, ctypes.c_void_p(2))
        check(update_until(2), "vorl_query_products answers")
        products = json.loads(answers[1]["data"])
        ids = sorted(entry["productId"] for entry in products.get("productList", []))
        check(answers[1]["code"] == 200 and ids == ["gems_330", "gems_60", "starter_pack"],
              "the catalogue lists the example products: " + ", ".join(ids))
        check(answers[1]["user"] == 2 and answers[1]["thread"] == game_thread,
              "the catalogue arrives on the game thread")

        sdk.vorl_post_event.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_double]
        sdk.vorl_post_event(b"level_up", '{"stage":3,"name":"\u4e2d"}'.encode(), 2.5)
        context = ssl.create_default_context(cafile=ca_file)
        event = None
        end = time.time() + 20
        while event is None and time.time() < end:
            with urllib.request.urlopen(base + "/_sandbox/events", context=context) as reply:
                events = json.load(reply)["events"]
            event = next((e for e in events if e["event"] == "qel_self_level_up"), None)
            if event is None:
                time.sleep(0.1)
        check(event is not None, "the sandbox received the event")
        check(event["value"] == 2.5 and event["context"]["stage"] == 3
              and event["context"]["name"] == "\u4e2d",
              "the event carries its value and parameters, UTF-8 intact")

        sdk.vorl_query_products(on_result, ctypes.c_void_p(3))  # answered, waits in the queue
        sdk.vorl_exit()
        sdk.vorl_update()
        check(len(answers) == 2, "an answer still queued at vorl_exit is never delivered")
        sdk.vorl_query_products(on_result, ctypes.c_void_p(4))
        sdk.vorl_update()
        check(len(answers) == 3 and answers[2]["user"] == 4,
              "a call made after vorl_exit is answered as usual")
        return 0
    finally:
        sandbox.terminate()
        sandbox.wait(timeout=10)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    try:
        sys.exit(main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])))
    except AssertionError as failed:
        print("FAIL " + str(failed), file=sys.stderr)
        sys.exit(1)
