#!/usr/bin/env python3
"""The rules by which cmake/unity_groups.py puts library sources into one unity
batch: files share a batch only when neither can change what the other means."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake"))
import unity_groups  # noqa: E402

# (name, files, whether all files share one batch)
CASES = [
    ("unrelated file-local names",
     {"a.cpp": "namespace {\nint countA(int x) { return x; }\n}\n",
      "b.cpp": "namespace {\nint countB(long x) { return x; }\n}\n"}, True),
    ("the same helper name in both: overloads would meet",
     {"a.cpp": "namespace {\nvoid log(int v) {}\n}\nvoid f() { log(1); }\n",
      "b.cpp": "namespace {\nvoid log(long v) {}\n}\nvoid g() { log(2L); }\n"}, False),
    ("a call in one file to a name the other keeps to itself",
     {"a.cpp": "namespace {\nbool parse(const char*) { return true; }\n}\n",
      "b.cpp": "#include \"p.h\"\nbool g() { return parse(\"x\"); }\n",
      "p.h": "bool parse(const char*);\n"}, False),
    ("a project header that uses the other file's local name",
     {"a.cpp": "namespace {\nint limit() { return 3; }\n}\n",
      "b.cpp": "#include \"q.h\"\nint g() { return h(); }\n",
      "q.h": "int limit();\ninline int h() { return limit(); }\n"}, False),
    ("static functions are file-local",
     {"a.cpp": "static int twice(int v) { return 2 * v; }\n",
      "b.cpp": "int twice(int v);\nint g() { return twice(4); }\n"}, False),
    ("constants at namespace scope are file-local",
     {"a.cpp": "const int kLimit = 5;\n",
      "b.cpp": "namespace x {\nconst long kLimit = 6;\n}\n"}, False),
    ("an unscoped enum's enumerators are file-local",
     {"a.cpp": "namespace {\nenum Kind { Plain, Quoted };\n}\n",
      "b.cpp": "int Quoted = 3;\n"}, False),
    ("member definitions are not file-local",
     {"a.cpp": "bool Server::operator==(const Server& o) const { return id == o.id; }\n"
               "const QString& Server::name() const { return m_name; }\n",
      "b.cpp": "void Other::name() {}\nint id = 0;\n"}, True),
    ("the same using-declaration in both",
     {"a.cpp": "using platform::Bundle;\nvoid f() { Bundle b; }\n",
      "b.cpp": "using platform::Bundle;\nvoid g() { Bundle b; }\n"}, True),
    ("a using-declaration the other file does not share",
     {"a.cpp": "using platform::Error;\nvoid f() { Error e; }\n",
      "b.cpp": "void g() { network::Error e; }\n"}, False),
    ("kernel and C library network headers",
     {"a.cpp": "#include <linux/wireless.h>\nint f() { return 1; }\n",
      "b.cpp": "#include <net/if.h>\nint g() { return 2; }\n"}, False),
    ("a macro defined and undefined, unused elsewhere",
     {"a.cpp": "#define ROW(x) x\nint f() { return ROW(1); }\n#undef ROW\n",
      "b.cpp": "int g() { return 2; }\n"}, True),
    ("comments and strings do not count as uses",
     {"a.cpp": "namespace {\nint helper() { return 1; }\n}\n",
      "b.cpp": "// helper\nconst char* g() { return \"helper\"; }\n"}, True),
]

# (name, file text): a file that changes every file after it stays on its own
LEAKS = [
    ("a macro left defined", "#define LIMIT 4\nint f() { return LIMIT; }\n"),
    ("a using-directive at namespace scope", "using namespace std;\nint f() { return 1; }\n"),
    ("a file-local operator", "namespace {\nbool operator<(A, B) { return true; }\n}\n"),
]


class UnityGroups(unittest.TestCase):
    def read(self, files):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        paths = []
        for name, text in files.items():
            path = os.path.join(folder.name, name)
            with open(path, "w") as f:
                f.write(text)
            if name.endswith(".cpp"):
                paths.append(path)
        return unity_groups.read_sources(paths, [folder.name])

    def test_batches(self):
        for name, files, together in CASES:
            with self.subTest(name):
                facts = self.read(files)
                groups = unity_groups.batches(facts, 8)
                self.assertEqual(len(groups) == 1, together, [[os.path.basename(f.path) for f in g] for g in groups])

    def test_leaking_files_stay_alone(self):
        for name, text in LEAKS:
            with self.subTest(name):
                facts = self.read({"a.cpp": text, "b.cpp": "int g() { return 2; }\n"})
                groups = unity_groups.batches(facts, 8)
                self.assertEqual([[os.path.basename(f.path) for f in g] for g in groups], [["b.cpp"]])

    def test_batch_size(self):
        files = {f"f{i}.cpp": f"int f{i}() {{ return {i}; }}\n" for i in range(5)}
        groups = unity_groups.batches(self.read(files), 2)
        self.assertEqual([len(g) for g in groups], [2, 2, 1])


if __name__ == "__main__":
    unittest.main()
