#!/usr/bin/env python3
"""The link check finds each kind of broken link and accepts each kind of good one."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_links  # noqa: E402

# A small repository: the pages every case links into.
TREE = {
    'README.md': '# Top\n\n## Quick start\n',
    'docs/ref.md': ('# Command reference: pulsetap, packet build\n\n'
                    '## What `make demo` shows\n\n## Backlog\n\n## Backlog\n\n'
                    '<a id="loss-figures"></a>\n\n```\n## Not a heading\n```\n'),
    'docs/live_view.png': '',
    'bench/RESULTS.md': '# Results\n',
}

# (intent, text of docs/page.md, the targets the check must report)
CASES = [
    ('a page, a folder and an image beside it resolve',
     '[a](ref.md) [b](../bench/) ![c](live_view.png) [d](../README.md)', []),
    ('anchors: plain, code span and punctuation dropped, a repeat, an <a id>, the page itself',
     '[a](ref.md#backlog) [b](ref.md#what-make-demo-shows) [c](ref.md#backlog-1) '
     '[d](ref.md#loss-figures) [e](#here) [f](ref.md#command-reference-pulsetap-packet-build)\n\n# Here\n',
     []),
    ('links with a scheme are not followed, code is not a link',
     '[a](https://example.invalid/x.md) `[b](gone.md)`\n\n```\n[c](gone.md)\n```\n', []),
    ('a missing page, a wrong folder, a missing image',
     '[a](gone.md) [b](docs/ref.md) ![c](../docs/missing.png)',
     ['gone.md', 'docs/ref.md', '../docs/missing.png']),
    ('a missing anchor, in another page and in the page itself; a heading inside code is none',
     '[a](ref.md#quick-start) [b](#nowhere) [c](ref.md#not-a-heading) [d](ref.md#backlog-2)',
     ['ref.md#quick-start', '#nowhere', 'ref.md#not-a-heading', 'ref.md#backlog-2']),
    ('a path out of the repository is broken even where the file exists',
     '[a](../../%s)' % 'outside.md', ['../../outside.md']),
    ('reference-style definitions and HTML links are checked too',
     '[a][r]\n\n[r]: gone.md\n\n<a href="../README.md#nope">x</a> <img src="live_view.png">',
     ['gone.md', '../README.md#nope']),
]


class CheckLinks(unittest.TestCase):
    def test_cases(self):
        for intent, text, expected in CASES:
            with self.subTest(intent), tempfile.TemporaryDirectory() as top:
                root = os.path.join(top, 'repo')
                for name, content in dict(TREE, **{'docs/page.md': text}).items():
                    os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
                    with open(os.path.join(root, name), 'w') as f:
                        f.write(content)
                open(os.path.join(top, 'outside.md'), 'w').close()
                broken, _ = check_links.check(root, [os.path.join(root, 'docs/page.md')])
                self.assertEqual([target for _, _, target, _ in broken], expected)

    def test_report_names_page_and_line(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, 'docs'))
            with open(os.path.join(root, 'README.md'), 'w') as f:
                f.write('# Top\n\ntext\n[a](docs/gone.md)\n')
            broken, count = check_links.check(root, [os.path.join(root, 'README.md')])
            self.assertEqual((broken, count), ([('README.md', 4, 'docs/gone.md', 'no such file')], 1))
            self.assertEqual(check_links.main(['check_links.py', root]), 1)


if __name__ == '__main__':
    unittest.main()
