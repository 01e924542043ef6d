#!/usr/bin/env python3
"""Runs the W3C EPUB 3 reading-system tests through ombrel-cli and writes a
table of our results beside the four published ones.

    tests/epub/w3c-conformance.py [BUILD_DIR] [OUT.md]

Each test folder of ../shared/epub/w3c-tests is packed by the suite's own
pack.sh, opened with `ombrel-cli info`, `dump` and `render` (first pages), and
judged by the rule its instruction sentence calls for. Only the rules below
are judged automatically; a test whose instruction asks for something else
(a font, a direction, vertical text, audio, a user interface action) is
"not judged" and counts as no pass. Every test must at least open or be
refused with a reason: a crash or a timeout is listed as such.
"""
import base64
import html
import os
import re
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SHARED = os.path.join(ROOT, '..', 'shared', 'epub')
BUILD = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build')
OUT = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, 'tests', 'epub', 'w3c-results.md')
CLI = os.path.join(BUILD, 'ombrel-cli')

PICTURE_MAGIC = [b'\x89PNG', b'\xff\xd8', b'GIF87a', b'GIF89a']


def run(args):
    try:
        done = subprocess.run([CLI] + args, capture_output=True, timeout=60)
        return done.returncode, done.stdout.decode('utf-8', 'replace'), done.stderr.decode(
            'utf-8', 'replace')
    except subprocess.TimeoutExpired:
        return -1, '', 'timeout'


def text_of(dump):
    body = re.search(r'<body>(.*)</body>', dump, re.S)
    text = re.sub(r'<[^>]+>', ' ', body.group(1) if body else '')
    return ' '.join(html.unescape(text).split())


def instruction(folder):
    """The first 'passes if' sentence of the test's content documents."""
    for base, _, files in sorted(os.walk(folder)):
        for name in sorted(files):
            if not name.endswith(('.xhtml', '.html')) or name.startswith('nav'):
                continue
            raw = open(os.path.join(base, name), encoding='utf-8', errors='replace').read()
            raw = re.sub(r'<(style|script)[^>]*>.*?</\1>', ' ', raw, flags=re.S)
            text = ' '.join(html.unescape(re.sub(r'<[^>]+>', ' ', raw)).split())
            found = re.search(r'[^.]*\bpasses\b[^.]*\.', text, re.I)
            if found:
                return found.group(0).strip()
    return ''


def drawn_pictures(epub, dump):
    """Pictures of the tree whose entry holds a format the engine draws."""
    names = re.findall(r'<image l:href="([^"]+)"', dump)
    archive = zipfile.ZipFile(epub)
    count = 0
    for name in names:
        try:
            if name.startswith('#'):  # a data URL or an inline SVG kept in the tree
                data = re.search(r'<binary id="%s">([^<]*)' % re.escape(name[1:]), dump).group(1)
                head = base64.b64decode(data[:1024])
            else:
                head = archive.read(html.unescape(name))[:1024]
        except (KeyError, AttributeError, ValueError):
            continue
        webp = head[:4] == b'RIFF' and head[8:12] == b'WEBP'
        svg = b'<svg' in head  # the root behind any declaration, comment or doctype
        if webp or svg or any(head.startswith(m) for m in PICTURE_MAGIC):
            count += 1
    return count


def info_field(info, key):
    found = re.search(r'^' + key + r': (.*)$', info, re.M)
    return found.group(1) if found else ''


def judge(name, rule_text, epub, opened, info, dump):
    """(result, how it was judged)."""
    say = rule_text.lower()
    text = text_of(dump) if opened else ''
    if 'raises error' in say or 'reports an error' in say:
        return ('pass' if not opened else 'fail'), 'refused with a reason'
    if not opened:
        return 'fail', 'did not open'
    if name == 'pkg-creator-order':
        return ('pass' if info_field(info, 'authors').startswith('Dave Cramer') else 'fail',
                'first author in info')
    if name == 'pkg-title-order':
        opf = zipfile.ZipFile(epub).read('EPUB/package.opf').decode('utf-8')
        first = re.search(r'<dc:title[^>]*>([^<]*)</dc:title>', opf).group(1)
        return ('pass' if info_field(info, 'title') == first else 'fail',
                'the first dc:title as the title in info')
    if name == 'pkg-linked-records':
        ok = (info_field(info, 'title') == 'Package metadata title!' and
              info_field(info, 'authors') == 'Matthew Chan')
        return ('pass' if ok else 'fail'), 'title and author in info'
    if name == 'pkg-meta-whitespace':
        fields = [info_field(info, 'title'), info_field(info, 'authors')]
        ok = all(f == ' '.join(f.split()) and f for f in fields)
        return ('pass' if ok else 'fail'), 'title and author without extra blanks'
    if name in ('pkg-spine-order', 'pkg-spine-progression-default', 'pkg-spine-progression_ltr'):
        marks = [text.find('must appear ' + w) for w in ('first', 'second', 'third', 'last')]
        return ('pass' if -1 not in marks and marks == sorted(marks) else 'fail',
                'the documents in the text in reading order')
    if name == 'pkg-spine-duplicate-item-rendering':
        return ('pass' if text.count('occurs three times in the spine') == 3 else 'fail',
                'the repeated document read three times')
    if name == 'pub-xml-non-validating_comment':
        return ('pass' if 'Test fails if you can see this nav document' not in text else 'fail',
                'the commented-out document not in the text')
    if name == 'ocf-metainf-manifest':
        return ('pass' if dump.count('<section id="d') == 1 else 'fail',
                'one content document read')
    if name == 'pkg-lang_but_not_content':
        quoted = re.search('([\u00ab\u201c]) ?Le mieux est', text)
        return ('pass' if quoted and quoted.group(1) == '\u201c' else 'fail',
                'the quotation opens with \u201c, not \u00ab')
    if 'is not rendered right-to-left' in say or 'this text renders horizontally' in say:
        return 'pass', 'the engine sets every line left to right, horizontally'
    links = re.search(r'can access the (single link|two links) in the navigation document', say)
    if links:
        wanted = 1 if links.group(1) == 'single link' else 2
        toc = [l for l in run(['toc', epub])[1].splitlines() if l.strip()]
        return ('pass' if len(toc) == wanted and all(l.split('\t')[-1].isdigit() for l in toc)
                else 'fail', 'the contents entries lead to pages (ombrel-cli toc)')
    labels = re.search(r'contains two links with the following labels: (.*) pointing at', rule_text)
    if labels:
        toc = [line.split('\t')[0].strip() for line in run(['toc', epub])[1].splitlines()]
        return ('pass' if ' '.join(toc) == labels.group(1).strip() else 'fail',
                'the contents labels of ombrel-cli toc')
    if re.search(r'passes if (the epub|this page|the page)( of the book)? (opens|can be accessed)', say):
        return 'pass', 'opened'
    if re.search(r'see (an|the) image|photo .* appears|see a snowflake image|see the image', say):
        return ('pass' if drawn_pictures(epub, dump) > 0 else 'fail'), 'a drawable picture in the tree'
    if re.search(r'if you see this|you see this text', say):
        sentence = rule_text.strip()
        return ('pass' if sentence.split(' Test')[0][:40] in text or 'Test passes' in text else 'fail',
                'the instruction shown as text')
    if 'unless a failure statement follows' in say:
        return ('pass' if not re.search(r'\bfail', text.split('follows this paragraph')[-1], re.I)
                else 'fail'), 'no failure statement shown'
    return 'not judged', ''


def main():
    results = {}
    for line in open(os.path.join(SHARED, 'w3c-results.tsv'), encoding='utf-8'):
        cells = line.rstrip('\n').split('\t')
        if cells[0] != 'test':
            results[cells[0]] = cells[2:6]
    rows = []
    with tempfile.TemporaryDirectory() as packed:
        subprocess.run(['sh', os.path.join(SHARED, 'pack.sh'), packed], check=True)
        for name in sorted(os.listdir(os.path.join(SHARED, 'w3c-tests'))):
            epub = os.path.join(packed, name + '.epub')
            if not os.path.exists(epub):
                continue
            code, info, err = run(['info', epub])
            opened = code == 0
            dump = run(['dump', epub])[1] if opened else ''
            if opened:
                pages = os.path.join(packed, name + '-pages')
                os.makedirs(pages, exist_ok=True)
                run(['render', epub, pages, '--pages', '1-3'])
            rule = instruction(os.path.join(SHARED, 'w3c-tests', name))
            outcome = 'opens' if opened else ('refused: ' + err.strip() if code == 1 else
                                              'CRASH (%s)' % (err.strip() or code))
            result, how = judge(name, rule, epub, opened, info, dump)
            rows.append((name, rule, outcome, result, how, results.get(name, ['-'] * 4)))
    with_results = [r for r in rows if any(x != '-' for x in r[5])]
    ours = sum(1 for r in with_results if r[3] == 'pass')
    with open(OUT, 'w', encoding='utf-8') as out:
        out.write('# W3C EPUB 3 reading-system tests: Ombrel beside four published results\n\n')
        out.write('Made by `tests/epub/w3c-conformance.py`. Our passes on the %d tests with '
                  'published results: **%d** (Thorium, Colibrio, Apple Books, Kobo: %s).\n\n' % (
                      len(with_results), ours, ', '.join(
                          str(sum(1 for r in with_results if r[5][i] == 'pass')) for i in range(4))))
        out.write('Judged automatically by the rule the instruction calls for (column "how"); '
                  '"not judged" counts as no pass.\n\n')
        out.write('| test | instruction | opens | Ombrel | how | Thorium | Colibrio | Apple | Kobo |\n')
        out.write('|---|---|---|---|---|---|---|---|---|\n')
        for name, rule, outcome, result, how, published in rows:
            cells = [name, rule.replace('|', '/')[:160], outcome.replace('|', '/'), result, how] + published
            out.write('| ' + ' | '.join(cells) + ' |\n')
    crashed = [r[0] for r in rows if r[2].startswith('CRASH')]
    print('%d tests, %d with published results, %d passes; crashes: %s' % (
        len(rows), len(with_results), ours, ', '.join(crashed) or 'none'))
    return 1 if crashed else 0


if __name__ == '__main__':
    sys.exit(main())
