#!/usr/bin/env python3
"""Writes the generated pages of the workbench's help into data/help/.

The pages that list every menu command and every command-language item are
made from the program's own texts, so that they never drift from what the
program says:

  menus.html       the menu bar, as the running program builds it from the
                   commands' records (listed by the quelmar-menu-bar program
                   of a build), with each command's command-language name and
                   status-line help (lexory/strings)
  statements.html  every statement and variable of the command language with
                   its help text (the item's number with 0x800 set)
  topics.txt       the topic map the help viewer reads: a context number or a
                   name, a tab, and the page (with its anchor) that explains it

Run from the repository's top folder after a build:  python3 tools/help/make_help.py
With --check the files are compared instead of written (exit 1 on a change).
With --program PATH the menu bar comes from that quelmar-menu-bar; without it
from the newest one of out/*/bin.
"""
import glob
import html
import os
import re
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(TOP, "data", "help")

FIRST_ITEM, LAST_ITEM = 24576, 25180
MENU_NAME_BIT = 0x200
HELP_BIT = 0x800


def read_strings():
    texts = {}
    folder = os.path.join(TOP, "lexory", "strings")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".txt"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if not line or line.startswith("#"):
                    continue
                fields = line.split("\t")
                if not fields[0].isdigit():
                    continue
                text = fields[2] if len(fields) >= 3 else (fields[1] if len(fields) > 1 else "")
                text = text.replace("\\n", " ").replace("\\t", " ").replace("\\\\", "\\")
                texts[int(fields[0])] = text
    return texts


def menu_bar_program(arguments):
    if "--program" in arguments:
        return arguments[arguments.index("--program") + 1]
    built = glob.glob(os.path.join(TOP, "out", "*", "bin", "quelmar-menu-bar"))
    if not built:
        sys.exit("make_help.py: no quelmar-menu-bar: build the workbench first (or name one with --program)")
    return max(built, key=os.path.getmtime)


def read_menu_bar(program):
    """The popups of the menu bar in order: (caption, [(id, caption)])."""
    listing = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    popups = []
    for line in listing.splitlines():
        fields = line.split("\t")
        if fields[0] == "popup":
            popups.append((fields[1], []))
        elif fields[0] == "item" and popups:
            popups[-1][1].append((int(fields[1]), fields[2]))
    return popups


def plain(caption):
    return caption.split("\\t")[0].replace("&", "").replace("...", "")


def page(title, body):
    return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head>\n<body>\n"
            "<p><a href=\"index.html\">Contents</a></p>\n%s</body></html>\n") % (html.escape(title), body)


def menus_page(texts, popups, topics):
    body = ["<h1>The menu commands</h1>\n",
            "<p>Every command of the menu bar, with its name in the command language (the name alone "
            "on a script line runs the command, as the menu item would) and what it does. "
            "A command that is grey cannot run now: it needs a molecule, a selection or a result "
            "that is not there, or a computation is running.</p>\n"]
    body.append("<ul>\n" + "".join('<li><a href="#menu-%s">%s</a></li>\n' % (plain(c).lower(), plain(c))
                                   for c, _ in popups) + "</ul>\n")
    for caption, items in popups:
        menu = plain(caption)
        body.append('<h2 id="menu-%s">%s</h2>\n<dl>\n' % (menu.lower(), html.escape(menu)))
        for number, item in items:
            name = texts.get(number | MENU_NAME_BIT, "")
            help_text = texts.get(number, "")
            anchor = str(number)
            body.append('<dt id="%s"><b>%s &gt; %s</b>%s</dt>\n<dd>%s</dd>\n' % (
                anchor, html.escape(menu), html.escape(plain(item)),
                (" (<code>%s</code>)" % html.escape(name)) if name else "", html.escape(help_text)))
            topics.append((str(number), "menus.html#" + anchor))
            if name:
                # help-command finds a menu command by its name's number.
                topics.append((str(number | MENU_NAME_BIT), "menus.html#" + anchor))
                topics.append((name, "menus.html#" + anchor))
        body.append("</dl>\n")
    return page("The menu commands", "".join(body))


def statements_page(texts, topics):
    body = ["<h1>Statements and variables of the command language</h1>\n",
            "<p>A script line is a statement with its argument (<code>open-file benzene.kvn</code>), "
            "an assignment (<code>name = value</code>) or a query (<code>name</code> alone, or "
            "<code>name ?</code>), which writes the value to the script's output. "
            "<code>help-command name</code> opens this page at the named item.</p>\n<dl>\n"]
    for number in range(FIRST_ITEM, LAST_ITEM + 1):
        name = texts.get(number)
        if not name or not re.match(r"^[a-z][a-z0-9-]*$", name):
            continue
        help_text = texts.get(number | HELP_BIT, "")
        body.append('<dt id="%d"><code>%s</code></dt>\n<dd>%s</dd>\n' % (
            number, html.escape(name), html.escape(help_text) if help_text else "&nbsp;"))
        topics.append((str(number), "statements.html#%d" % number))
        topics.append((name, "statements.html#%d" % number))
    body.append("</dl>\n")
    return page("Statements and variables", "".join(body))


def main():
    texts = read_strings()
    popups = read_menu_bar(menu_bar_program(sys.argv[1:]))
    topics = [("contents", "index.html"), ("using-help", "using-help.html"),
              ("manual", "manual.html"), ("tutorials", "tutorials.html"),
              ("modeling-tutorials", "modeling.html")]
    files = {
        "menus.html": menus_page(texts, popups, topics),
        "statements.html": statements_page(texts, topics),
    }
    files["topics.txt"] = ("# A help context (a number or a name), a tab, and the page that explains it.\n"
                           "# Made by tools/help/make_help.py; do not edit.\n"
                           + "".join("%s\t%s\n" % t for t in topics))
    check = "--check" in sys.argv[1:]
    changed = []
    for name, text in files.items():
        path = os.path.join(OUT, name)
        if check:
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() != text:
                        changed.append(name)
            except OSError:
                changed.append(name)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    if changed:
        print("out of date (run tools/help/make_help.py): " + ", ".join(changed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
