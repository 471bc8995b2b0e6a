#!/usr/bin/env python3
"""The SDK from a second language: Python's ctypes over the plain C layer.

Starts vorl-sandbox, loads libvorlsdk through ctypes with the environment
pointing it at the sandbox (the SDK reads it when the library loads) and at
a copy of the EOS simulator's example world, asks for delivery inside
vorl_update, and checks vorl_init_with_game_info, vorl_query_products,
vorl_set_purchase_listener, vorl_login, vorl_call_pay_ex and vorl_post_event
against what the sandbox saw. Exits 0 when every check holds.

usage: ctypes_check.py LIBRARY SANDBOX_PROGRAM [-LAUNCH-ARGUMENT...]

The launch arguments (the exchange code of the world's player) are read by
the SDK from the process's command line, as a game's are.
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
        # The example world, and an Epic purchase of its player that no order
        # of this game accounts for: the login's settlement keeps it and tells
        # the purchase listener.
        with open(os.path.join(os.path.dirname(sandbox_program), "eos-world.example.json")) as f:
            world = json.loads("\n".join(line for line in f if not line.lstrip().startswith("//")))
        world["accounts"][0]["entitlements"] = [{
            "entitlementId": "e0e0000000000000000000000000000a", "entitlementName": "gems_60",
            "catalogItemId": "c47a10900000000000000000000000060", "redeemed": False}]
        world_file = os.path.join(scratch, "eos-world.json")
        with open(world_file, "w") as f:
            json.dump(world, f)
        os.environ.update({"VORL_SDK_API_BASE": base, "VORL_SDK_CA_FILE": ca_file,
                           "VORL_EOS_SIM_STATE": world_file,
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

        def answers_to(user):
            return [a for a in answers if a["user"] == user]

        def update_until_answered(user, seconds=30):
            end = time.time() + seconds
            while not answers_to(user) and time.time() < end:
                sdk.vorl_update()
                time.sleep(0.016)
            return answers_to(user)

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

        sdk.vorl_set_purchase_listener(on_result, ctypes.c_void_p(10))
        check(sdk.vorl_is_logged_in() == 0, "vorl_is_logged_in: 0 before the login")
        sdk.vorl_login(on_result, ctypes.c_void_p(11))
        login = update_until_answered(11)
        check(len(login) == 1 and login[0]["code"] == 200, "vorl_login: 200 (" + str(login) + ")")
        check(sdk.vorl_is_logged_in() == 1, "vorl_is_logged_in: 1 after the login")
        kept = update_until_answered(10)
        check(len(kept) == 1 and kept[0]["code"] == -406
              and json.loads(kept[0]["data"]) == {
                  "catalogItemId": "c47a10900000000000000000000000060",
                  "entitlementId": "e0e0000000000000000000000000000a",
                  "entitlementName": "gems_60"},
              "the listener hears of the purchase no order accounts for: " + str(kept))
        check(kept[0]["thread"] == game_thread, "the listener is called inside vorl_update")

        sdk.vorl_call_pay_ex(b"gems_60", b"from-python", on_result, ctypes.c_void_p(12))
        paid = update_until_answered(12)
        check(len(paid) == 1 and paid[0]["code"] == 200, "vorl_call_pay_ex: 200 (" + str(paid) + ")")
        result = json.loads(paid[0]["data"])
        check(result["outcome"] == "paid" and result["status"] == 1
              and result["extInfo"] == "from-python" and result["productId"] == "gems_60",
              "vorl_call_pay_ex: outcome paid, status 1: " + paid[0]["data"])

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

        before_exit = len(answers)
        sdk.vorl_query_products(on_result, ctypes.c_void_p(3))  # answered, waits in the queue
        sdk.vorl_exit()
        sdk.vorl_update()
        check(len(answers) == before_exit, "an answer still queued at vorl_exit is never delivered")
        sdk.vorl_query_products(on_result, ctypes.c_void_p(4))
        sdk.vorl_update()
        check(len(answers) == before_exit + 1 and answers[-1]["user"] == 4,
              "a call made after vorl_exit is answered as usual")
        return 0
    finally:
        sandbox.terminate()
        sandbox.wait(timeout=10)


if __name__ == "__main__":
    positional = [arg for arg in sys.argv[1:] if not arg.startswith("-")]
    if len(positional) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    try:
        sys.exit(main(os.path.abspath(positional[0]), os.path.abspath(positional[1])))
    except AssertionError as failed:
        print("FAIL " + str(failed), file=sys.stderr)
        sys.exit(1)
