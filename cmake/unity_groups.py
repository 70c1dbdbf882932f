#!/usr/bin/env python3
"""Splits a library's sources into unity batches that cannot change what the code means.

    unity_groups.py SIZE OUTPUT INCLUDE-DIR... -- SOURCE...

Writes OUTPUT with one line per source that joins a batch: "GROUP;SOURCE".
Sources not named there are compiled on their own.

One unity source sees every file-local name of the files before it. Two files
share a batch only when no name that one of them keeps to itself (anonymous
namespace, static, const at namespace scope, an enumerator of such an enum,
a macro) appears anywhere in the other or in the project headers that the other
includes: then no call can find another overload, no name can become
ambiguous or bind elsewhere. Kernel headers (<linux/...>) and the C library's
network headers (<net/...>, <netinet/...>, <arpa/...>) stay in separate
batches: they declare the same names. A file that defines a macro it does not #undef,
has a using-directive at namespace scope or declares a file-local operator
leaks into every file after it and is compiled on its own.

The reading is a tokenizer, not a compiler: it errs on the side of separating.
"""

import os
import re
import sys

KEYWORDS = set("""
alignas alignof asm auto bool break case catch char char16_t char32_t char8_t class const
constexpr consteval constinit const_cast continue decltype default delete do double
dynamic_cast else enum explicit export extern false float for friend goto if inline int
long mutable namespace new noexcept nullptr operator private protected public register
reinterpret_cast return short signed sizeof static static_assert static_cast struct switch
template this thread_local throw true try typedef typeid typename union unsigned using
virtual void volatile wchar_t while final override
""".split())

TOKEN = re.compile(r"[A-Za-z_]\w*|::|->|\d[\w.']*|\S")


def strip_code(text):
    """Comments, string and character literals removed; preprocessor lines apart."""
    out = []
    directives = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            j = i
            while j < n:
                if text[j] == "\n" and text[j - 1] != "\\":
                    break
                j += 1
            directives.append(re.sub(r"/\*.*?\*/|//.*", "", text[i:j].replace("\\\n", " ")))
            out.append("\n")
            i = j + 1
            continue
        line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            out.append(" ")
            i = n if j < 0 else j + 2
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:i + 40])
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + m.group(1) + '"', i + m.end())
            out.append(' "" ')
            i = n if end < 0 else end + len(m.group(1)) + 2
            continue
        if c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(' "" ')
            i = j + 1
            continue
        if c == "\n":
            line_start = True
        out.append(c)
        i += 1
    return "".join(out), directives


class FileFacts:
    def __init__(self, path):
        with open(path, encoding="utf-8", errors="replace") as f:
            code, directives = strip_code(f.read())
        self.path = path
        self.tokens = TOKEN.findall(code)
        self.identifiers = {t for t in self.tokens if t[0].isalpha() or t[0] == "_"}
        for d in directives:
            self.identifiers |= set(re.findall(r"[A-Za-z_]\w*", d))
        self.local = set()
        self.usings = {}
        self.leaks = []
        self.includes = []
        defined, undefined = set(), set()
        for d in directives:
            m = re.match(r"#\s*define\s+(\w+)", d)
            if m:
                defined.add(m.group(1))
            m = re.match(r"#\s*undef\s+(\w+)", d)
            if m:
                undefined.add(m.group(1))
            m = re.match(r'#\s*include\s*(["<])([^">]+)[">]', d)
            if m:
                self.includes.append((m.group(1) == '"', m.group(2)))
        self.local |= defined
        for name in sorted(defined - undefined):
            self.leaks.append("defines the macro " + name)
        self.read_scopes()

    def read_scopes(self):
        """Walks namespace scopes and collects the names each statement keeps local."""
        toks = self.tokens
        stack = []  # "anon", "ns" for namespace-like scopes
        i, n = 0, len(toks)
        while i < n:
            t = toks[i]
            if t == "}":
                if stack:
                    stack.pop()
                i += 1
                continue
            if t == ";":
                i += 1
                continue
            if t == "namespace":
                j = i + 1
                while j < n and toks[j] not in ("{", ";", "="):
                    j += 1
                if j < n and toks[j] == "{":
                    stack.append("anon" if j == i + 1 else "ns")
                    i = j + 1
                    continue
            if t == "extern" and i + 3 < n and toks[i + 1:i + 3] == ['"', '"'] and toks[i + 3] == "{":
                stack.append("ns")
                i += 4
                continue
            i = self.read_statement(i, "anon" in stack)
        return

    def read_statement(self, i, in_anon):
        """Reads one declaration at namespace scope; returns the index after it."""
        toks = self.tokens
        n = len(toks)
        start = i
        depth = 0  # () and []
        saw_paren = False
        saw_assign = False
        while i < n:
            t = toks[i]
            if t in ("(", "["):
                if depth == 0 and t == "(" and not saw_assign:
                    saw_paren = True
                depth += 1
            elif t in (")", "]"):
                depth -= 1
            elif depth == 0 and t == "=":
                saw_assign = True
            elif depth == 0 and t == ";":
                i += 1
                break
            elif depth == 0 and t == "}":
                break  # end of the enclosing scope; the caller pops it
            elif depth == 0 and t == "{":
                end = self.skip_braces(i)
                body = toks[i:end]
                head = toks[start:i]
                if saw_paren and not saw_assign and not self.is_class_head(head):
                    # a function body ends the declaration
                    self.declare(toks[start:i], body, in_anon)
                    return end
                i = end
                continue
            i += 1
        self.declare(toks[start:i], [], in_anon)
        return i

    def skip_braces(self, i):
        toks = self.tokens
        depth = 0
        while i < len(toks):
            if toks[i] == "{":
                depth += 1
            elif toks[i] == "}":
                depth -= 1
                if depth == 0:
                    return i + 1
            i += 1
        return i

    @staticmethod
    def is_class_head(head):
        return any(t in ("class", "struct", "union", "enum") for t in head[:6]) and "(" not in head

    def declare(self, stmt, body, in_anon):
        if not stmt:
            return
        if stmt[0] == "using" and len(stmt) > 1 and stmt[1] == "namespace":
            self.leaks.append("has a using-directive at namespace scope")
            return
        if stmt[0] == "using" and "=" not in stmt:
            # brings a name into the scope for the files after it: the same
            # declaration in another file means the same name there
            qualified = "".join(t for t in stmt[1:] if t != ";")
            self.usings[stmt[-2] if stmt[-1] == ";" else stmt[-1]] = qualified
            return
        if stmt[0] == "static_assert":
            return
        head = stmt[:stmt.index("{")] if "{" in stmt else stmt
        if stmt[0] == "template":
            head = self.after_template(head)
        static = in_anon or "static" in head[:3]
        constant = ("const" in head or "constexpr" in head) and "extern" not in head \
            and not self.function_like(head)
        if not static and not constant:
            return
        if static and "operator" in head:
            self.leaks.append("declares a file-local operator")
            return
        names = []
        if head and head[0] == "using" and len(head) > 2:
            names.append((head[1], False))
        elif self.is_class_head(head):
            for k, t in enumerate(head):
                if t in ("class", "struct", "union", "enum"):
                    nxt = [x for x in head[k + 1:] if x not in ("class", "struct")]
                    if nxt and self.is_name(nxt[0]):
                        names.append((nxt[0], False))
                    break
            # the declaration holds its body: the enumerators of an unscoped
            # enum, and variables declared after the body
            if "enum" in head and not ("class" in head or "struct" in head) and "{" in stmt:
                prev = "{"
                for t in stmt[stmt.index("{") + 1:]:
                    if prev in ("{", ",") and self.is_name(t):
                        names.append((t, False))
                    prev = t
            if "}" in stmt:
                tail = stmt[len(stmt) - stmt[::-1].index("}"):]
                names += [(t, False) for t in tail if self.is_name(t)]
        else:
            names = self.declarators(head)
        for name, qualified in names:
            if static or not qualified:
                self.local.add(name)

    def declarators(self, head):
        """The declared names of a function or variable declaration, with whether each is qualified."""
        names = []
        depth = 0
        angle = 0
        prev = prev2 = None
        for t in head:
            if t == "<" and prev and (self.is_name(prev) or prev == "::"):
                angle += 1
            elif t == ">" and angle > 0:
                angle -= 1
            elif angle > 0:
                pass
            elif t in ("(", "["):
                if depth == 0 and prev and self.is_name(prev):
                    names.append((prev, prev2 == "::"))
                    if t == "(":
                        break
                depth += 1
            elif t in (")", "]"):
                depth -= 1
            elif depth == 0 and t in ("=", "{", ";", ","):
                if prev and self.is_name(prev):
                    names.append((prev, prev2 == "::"))
                if t != ",":
                    break
            prev2, prev = prev, t
        else:
            if prev and self.is_name(prev):
                names.append((prev, prev2 == "::"))
        return names

    @staticmethod
    def function_like(head):
        for t in head:
            if t == "operator" or t == "(":
                return True
            if t == "=":
                return False
        return False

    @staticmethod
    def after_template(stmt):
        depth = 0
        for k, t in enumerate(stmt[1:], 1):
            if t == "<":
                depth += 1
            elif t == ">":
                depth -= 1
                if depth == 0:
                    return stmt[k + 1:]
        return stmt

    @staticmethod
    def is_name(t):
        return (t[0].isalpha() or t[0] == "_") and t not in KEYWORDS


def project_headers(facts, include_dirs, cache):
    """Identifiers of the project headers a file includes, followed transitively,
    and the system headers included on the way."""
    seen = set()
    idents = set()
    system = {inc for quoted, inc in facts.includes}
    todo = [(os.path.dirname(facts.path), inc) for inc in facts.includes]
    while todo:
        base, (quoted, inc) = todo.pop()
        for d in ([base] if quoted else []) + include_dirs:
            path = os.path.normpath(os.path.join(d, inc))
            if os.path.isfile(path):
                break
        else:
            continue
        if path in seen:
            continue
        seen.add(path)
        if path not in cache:
            cache[path] = FileFacts(path)
        header = cache[path]
        idents |= header.identifiers
        system |= {inc for quoted, inc in header.includes}
        todo.extend((os.path.dirname(path), i) for i in header.includes)
    return idents, system


def read_sources(sources, include_dirs):
    cache = {}
    facts = []
    for path in sources:
        f = FileFacts(path)
        idents, system = project_headers(f, include_dirs, cache)
        f.seen = f.identifiers | idents
        # The kernel's own headers and the C library's network headers
        # declare the same names (<linux/if.h>, <net/if.h>).
        f.kernel = any(h.startswith("linux/") for h in system)
        f.libc_net = any(h.startswith(("net/", "netinet/", "arpa/")) for h in system)
        facts.append(f)
    return facts


def clash(a, b):
    """Whether a, placed before b in one unity source, could change what b means."""
    if a.kernel and b.libc_net:
        return True
    if a.local & b.seen:
        return True
    return any(name in b.seen and b.usings.get(name) != what for name, what in a.usings.items())


def batches(facts, size):
    """The files in batches of at most size, in their order; a leaking file in none."""
    groups = []
    for f in facts:
        if f.leaks:
            continue
        for g in groups:
            if len(g) < size and all(not clash(f, o) and not clash(o, f) for o in g):
                g.append(f)
                break
        else:
            groups.append([f])
    return groups


def main():
    size = int(sys.argv[1])
    output = sys.argv[2]
    sep = sys.argv.index("--")
    include_dirs = sys.argv[3:sep]
    facts = read_sources(sys.argv[sep + 1:], include_dirs)
    groups = batches(facts, size)
    if output == "-":
        for f in facts:
            print(f.path, sorted(f.leaks), sorted(f.local), f.usings)
        for k, g in enumerate(groups):
            print("batch", k, [os.path.basename(f.path) for f in g])
        return
    lines = []
    for k, g in enumerate(groups):
        if len(g) < 2:
            continue
        for f in g:
            lines.append(f"{k};{f.path}")
    text = "\n".join(lines) + "\n"
    if not os.path.exists(output) or open(output).read() != text:
        with open(output, "w") as out:
            out.write(text)


if __name__ == "__main__":
    main()
