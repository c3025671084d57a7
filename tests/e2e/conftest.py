"""pytest's view of the end-to-end tests: the seed at the top of every run."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from doorlib import SEED  # noqa: E402


def pytest_report_header(config):
    return "random seed %s (TRIVIA_TEST_SEED=%s replays it)" % (SEED, SEED)
