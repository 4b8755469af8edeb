#!/usr/bin/python3
"""An independent host of the bootloader protocol against simboard's bootloader: write an image,
verify it, read it back and start it. Usage: stm32flash_peer.py <simboard binary>"""
import os
import random
import subprocess
import sys
import tempfile
import time

def main():
    simboard = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        flash = os.path.join(folder, "flash.bin")
        board = subprocess.Popen([simboard, "-bootloader", "-pacing=false", "-flash", flash],
                                 stdout=subprocess.PIPE, text=True)
        try:
            line = board.stdout.readline().strip()
            assert line.startswith("simboard: serving on "), line
            tty = line.split()[-1]
            image = os.path.join(folder, "image.bin")
            data = bytes(random.Random(7).randrange(256) for _ in range(5000))
            with open(image, "wb") as f:
                f.write(data)
            # A pseudo-terminal cannot carry the parity bit: the peer runs without it.
            common = ["stm32flash", "-b", "115200", "-m", "8n1"]
            run = lambda *args: subprocess.run(common + list(args) + [tty], capture_output=True, text=True, timeout=60)
            written = run("-w", image, "-v")
            assert written.returncode == 0, written.stdout + written.stderr
            back = os.path.join(folder, "back.bin")
            read = run("-r", back, "-S", "0x08000000:%d" % len(data))
            assert read.returncode == 0, read.stdout + read.stderr
            with open(back, "rb") as f:
                assert f.read() == data, "the image read back differs"
            started = run("-g", "0x08000000")
            assert started.returncode == 0, started.stdout + started.stderr
        finally:
            board.terminate()
            board.wait(timeout=10)
        with open(flash, "rb") as f:
            kept = f.read()
        assert kept[:len(data)] == data and set(kept[len(data):]) <= {0xFF}, "the flash does not hold the image"
    print("stm32flash wrote, verified, read back and started the image")

if __name__ == "__main__":
    main()
