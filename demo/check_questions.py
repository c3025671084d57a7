#!/usr/bin/env python3
"""Checks the question sources: the entry format the question tool reads,
questions of at most 76 ASCII characters (they are shown centred on one
80-column line), answers of at most 30 characters in capitals, digits, spaces
and simple punctuation, at least 40 entries per category, no question twice."""
import re
import sys
from pathlib import Path

FILES = ["scinat", "history", "entertan", "geograph", "booklit", "sports", "potluck"]
ANSWER = re.compile(r"^[A-Z0-9][A-Z0-9 .,'&!?-]*$")


def check(path):
    problems, entries = [], []
    lines = path.read_text(encoding="ascii").split("\n")
    question = None
    for number, line in enumerate(lines, 1):
        where = "%s:%d" % (path.name, number)
        if line.startswith("#") or line == "":
            if question is not None and line == "":
                problems.append(where + ": question without an answer")
            continue
        if line.startswith("Q: "):
            if question is not None:
                problems.append(where + ": two questions in a row")
            question = line[3:]
            if len(question) > 76 or not question.isascii() or not question.isprintable():
                problems.append(where + ": question too long or not printable ASCII")
        elif line.startswith("A: "):
            answer = line[3:]
            if question is None:
                problems.append(where + ": answer without a question")
            if len(answer) > 30 or not ANSWER.match(answer) or answer != answer.strip():
                problems.append(where + ": answer %r not a plain capital answer" % answer)
            entries.append((question, answer))
            question = None
        else:
            problems.append(where + ": not a comment, Q: or A: line")
    if len(entries) < 40:
        problems.append("%s: only %d entries" % (path.name, len(entries)))
    return problems, entries


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent / "questions"
    problems, seen = [], {}
    for name in FILES:
        found, entries = check(folder / (name + ".txt"))
        problems += found
        for q, _ in entries:
            if q in seen:
                problems.append("%s: question also in %s: %s" % (name, seen[q], q))
            seen[q] = name
        print("%-9s %d questions" % (name, len(entries)))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
