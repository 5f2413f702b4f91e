"""Writes the icon states bench_plist reads, as Python's plistlib writes them.

plistlib's binary writer stores each distinct string, number and date once and refers to
it from every place it occurs (keys included), as the phone's own writer does; its XML
writer sorts the keys. The typical state has the shape of the benchmark's built-in one
(10 pages, 150 apps, 12 folders, 3 widgets, 4 Dock apps); the large one is a phone whose
apps sit in folders of full pages, just under 100,000 values.

Usage: make_plistlib_icon_states.py <output folder>
Writes typical.bplist, typical.xml, large.bplist and large.xml there.
"""

import datetime
import os
import plistlib
import sys

EPOCH_2001 = datetime.datetime(2001, 1, 1)
MAX_VALUES = 100_000


def app_record(n):
    app_id = "com.example.app%d" % n
    return {
        "displayIdentifier": app_id,
        "bundleIdentifier": app_id,
        "displayName": "App %d" % n,
        "bundleVersion": "1.0.%d" % (n % 7),
        "iconModDate": EPOCH_2001 + datetime.timedelta(seconds=700000000.0 + n * 0.25),
    }


def typical_state(pages=10, apps=150, folders=12, widgets=3, dock_apps=4):
    """The same tree as the benchmark's built-in typical icon state."""
    root = [[app_record(10000 + i) for i in range(dock_apps)]]
    page_lists = [[] for _ in range(pages)]
    free_cells = [24] * pages
    cursor = 0

    def next_page():
        nonlocal cursor
        for _ in range(pages):
            p = cursor % pages
            cursor += 1
            if free_cells[p] > 0:
                return p
        return pages - 1

    sizes, cells = ["small", "medium", "large"], [4, 8, 16]
    for w in range(widgets):
        p = pages - 1 - w % pages
        free_cells[p] -= cells[w % 3]
        page_lists[p].append({
            "iconType": "custom",
            "gridSize": sizes[w % 3],
            "uniqueIdentifier": "W-%d" % w,
            "elements": [{"containerBundleIdentifier": "com.example.widgets"}],
        })
    following = 0
    for f in range(folders):
        folder_page = []
        for _ in range(4):
            if following < apps:
                folder_page.append(app_record(following))
                following += 1
        p = next_page()
        free_cells[p] -= 1
        page_lists[p].append({"listType": "folder", "displayName": "Folder %d" % f, "iconLists": [folder_page]})
    while following < apps:
        p = next_page()
        free_cells[p] -= 1
        page_lists[p].append(app_record(following))
        following += 1
    return root + page_lists


def large_state(apps):
    """Apps in folders of fifteen 3 x 3 pages, 24 folders to a Home Screen page."""
    root = [[app_record(1_000_000 + i) for i in range(4)]]
    following = 0
    while following < apps:
        page = []
        for _ in range(24):
            if following >= apps:
                break
            icon_lists = []
            for _ in range(15):
                if following >= apps:
                    break
                folder_page = []
                for _ in range(9):
                    if following >= apps:
                        break
                    folder_page.append(app_record(following))
                    following += 1
                icon_lists.append(folder_page)
            page.append({"listType": "folder", "displayName": "Folder %d" % following, "iconLists": icon_lists})
        root.append(page)
    return root


def count_values(value):
    """Values as the reader counts them: the root, array elements, dictionary values."""
    if isinstance(value, list):
        return 1 + sum(count_values(v) for v in value)
    if isinstance(value, dict):
        return 1 + sum(count_values(v) for v in value.values())
    return 1


def largest_state_under(limit):
    low, high = 1, 20_000
    while low < high:
        middle = (low + high + 1) // 2
        if count_values(large_state(middle)) <= limit:
            low = middle
        else:
            high = middle - 1
    return large_state(low)


def write(path, data):
    with open(path + ".part", "wb") as out:
        out.write(data)
    os.replace(path + ".part", path)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, state in (("typical", typical_state()), ("large", largest_state_under(MAX_VALUES))):
        write(os.path.join(folder, name + ".bplist"), plistlib.dumps(state, fmt=plistlib.FMT_BINARY))
        write(os.path.join(folder, name + ".xml"), plistlib.dumps(state, fmt=plistlib.FMT_XML))


if __name__ == "__main__":
    main()
