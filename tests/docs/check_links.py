#!/usr/bin/env python3
"""Checks that every relative link in the project's Markdown pages resolves.

    check_links.py REPO_ROOT [PAGE ...]

PAGE defaults to every page of the project under REPO_ROOT: README.md, docs/*.md and
the READMEs and notes of matlabhost/ and bench/. A link resolves when its path
(relative to the page) names a file or folder inside REPO_ROOT and, when it carries a
#anchor into a Markdown page, that page has a heading whose GitHub anchor is that name (or
an <a id="..."> / <a name="..."> tag). Links with a scheme (https:, mailto:) are not
followed: nothing here touches the network. Links inside code spans and fenced code
blocks are text, not links, and are skipped.

Prints one line per broken link, "PAGE:LINE: TARGET: REASON", and exits 1 when there is
any; otherwise prints how many links it checked and exits 0.
"""
import glob
import os
import re
import sys
import urllib.parse

FENCE = re.compile(r'^\s*(```|~~~)')
CODE_SPAN = re.compile(r'(`+)(?:(?!\1).)+?\1')
# [text](target "title") and ![alt](target); the target may be wrapped in <...>.
INLINE_LINK = re.compile(r'!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*(<[^>]*>|[^)\s]+)(?:\s+"[^"]*")?\s*\)')
REFERENCE_DEF = re.compile(r'^\s{0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)')
HTML_ATTR = re.compile(r'<(?:a|img)\b[^>]*?\b(?:href|src)\s*=\s*"([^"]*)"', re.IGNORECASE)
HTML_ANCHOR = re.compile(r'<a\b[^>]*?\b(?:id|name)\s*=\s*"([^"]*)"', re.IGNORECASE)
HEADING = re.compile(r'^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$')
SCHEME = re.compile(r'^[A-Za-z][A-Za-z0-9+.-]*:')


def prose_lines(text):
    """(line number, line) for every line outside fenced code blocks, code spans removed."""
    fence = None
    for number, line in enumerate(text.split('\n'), 1):
        match = FENCE.match(line)
        if fence:
            if match and match.group(1) == fence:
                fence = None
            continue
        if match:
            fence = match.group(1)
            continue
        yield number, line


def slug(heading):
    """The anchor GitHub gives a heading: its rendered text in lower case, punctuation
    dropped, spaces turned into hyphens."""
    text = re.sub(r'!?\[([^\]]*)\]\([^)]*\)', r'\1', heading)  # a link shows its text
    text = re.sub(r'<[^>]+>', '', text)                        # tags show nothing
    text = text.replace('`', '').replace('*', '')
    text = re.sub(r'(^|\s)_+|_+(\s|$)', r'\1\2', text)          # _emphasis_, not snake_case
    text = re.sub(r'[^\w\- ]', '', text.lower())
    return text.replace(' ', '-')


def anchors(path):
    """Every #anchor a Markdown page offers: its headings (repeats get -1, -2, ...) and
    its explicit <a id>/<a name> tags."""
    with open(path, encoding='utf-8') as f:
        text = f.read()
    found, seen = set(), {}
    for _, line in prose_lines(text):
        found.update(HTML_ANCHOR.findall(line))
        match = HEADING.match(line)
        if not match:
            continue
        base = slug(match.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        found.add(base if count == 0 else '%s-%d' % (base, count))
    return found


def links(path):
    """(line number, target) for every link on a page."""
    with open(path, encoding='utf-8') as f:
        text = f.read()
    for number, line in prose_lines(text):
        line = CODE_SPAN.sub('', line)
        targets = INLINE_LINK.findall(line) + HTML_ATTR.findall(line)
        match = REFERENCE_DEF.match(line)
        if match:
            targets.append(match.group(1))
        for target in targets:
            yield number, target.strip('<>')


def check(root, pages):
    """[(page, line, target, reason)] for every link on pages that does not resolve."""
    root = os.path.realpath(root)
    cache, broken, count = {}, [], 0
    for page in pages:
        page = os.path.realpath(page)
        for number, target in links(page):
            count += 1
            if SCHEME.match(target):
                continue
            path_part, _, anchor = target.partition('#')
            path_part = urllib.parse.unquote(path_part)
            dest = page if path_part == '' else os.path.realpath(
                os.path.join(os.path.dirname(page), path_part))
            where = os.path.relpath(page, root)
            if os.path.commonpath([root, dest]) != root:
                broken.append((where, number, target, 'points outside the repository'))
            elif not os.path.exists(dest):
                broken.append((where, number, target, 'no such file'))
            elif anchor and dest.endswith('.md'):
                if dest not in cache:
                    cache[dest] = anchors(dest)
                if urllib.parse.unquote(anchor) not in cache[dest]:
                    broken.append((where, number, target, 'no heading or anchor "%s"' % anchor))
    return broken, count


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = argv[1]
    pages = argv[2:] or [os.path.join(root, 'README.md')] + sorted(
        p for pattern in ('docs/*.md', 'matlabhost/*.md', 'bench/*.md')
        for p in glob.glob(os.path.join(root, pattern)))
    broken, count = check(root, pages)
    for where, number, target, reason in broken:
        print('%s:%d: %s: %s' % (where, number, target, reason))
    if broken:
        print('check_links: %d of %d links broken' % (len(broken), count))
        return 1
    print('check_links: %d links in %d pages resolve' % (count, len(pages)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
