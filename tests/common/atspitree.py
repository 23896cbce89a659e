#!/usr/bin/python3
"""Prints what a screen reader finds of one running program: every object
it can see (showing, not hidden), one JSON object per line with its role,
name and states, read through the accessibility bus.

Usage: atspitree.py PID
Exit 0 with the tree, 2 when no program with that process ID is on the bus.
"""
import json
import sys

import pyatspi


def find_application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        try:
            if application is not None and application.get_process_id() == pid:
                return application
        except Exception:
            continue
    return None


def walk(node, depth, out):
    try:
        states = node.getState()
        showing = states.contains(pyatspi.STATE_SHOWING)
        role = node.getRoleName()
        name = node.name or ""
        count = node.childCount
    except Exception:
        return
    if depth > 0 and not showing:
        return
    out.append({
        "role": role,
        "name": name,
        "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
        "checked": states.contains(pyatspi.STATE_CHECKED),
        "selected": states.contains(pyatspi.STATE_SELECTED),
        "enabled": states.contains(pyatspi.STATE_ENABLED),
    })
    for index in range(count):
        child = node.getChildAtIndex(index)
        if child is not None:
            walk(child, depth + 1, out)


def main():
    application = find_application(int(sys.argv[1]))
    if application is None:
        return 2
    out = []
    walk(application, 0, out)
    for entry in out:
        print(json.dumps(entry))
    return 0


if __name__ == "__main__":
    sys.exit(main())
