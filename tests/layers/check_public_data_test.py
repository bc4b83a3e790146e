"""The public data check refuses a class with a public field, lets plain
records and classes with private state pass, and keeps the waiting list
honest, over small fake source trees.
"""
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check_public_data.py"


def check(files, pending=None):
    """The check's run over a src/ folder of these files."""
    with tempfile.TemporaryDirectory() as d:
        root = pathlib.Path(d)
        (root / "src" / "app").mkdir(parents=True)
        for path, text in files.items():
            p = root / "src" / path
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_text(textwrap.dedent(text))
        args = [sys.executable, str(SCRIPT), "--src", str(root / "src")]
        if pending is not None:
            (root / "pending.txt").write_text(pending)
            args += ["--pending", str(root / "pending.txt")]
        return subprocess.run(args, capture_output=True, text=True)


PUBLIC_FIELD = """\
    class sleeper : public base {
    public:
        explicit sleeper(int start) : lastTime(start) {}
        void wake();
        double lastTime;
    };
    """


class PublicDataCheck(unittest.TestCase):
    def assertRefuses(self, files, *words):
        result = check(files)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        for w in words:
            self.assertIn(w, result.stdout)

    def assertPasses(self, files, pending=None):
        result = check(files, pending)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")

    def test_a_class_with_a_public_field_is_refused(self):
        cases = [
            ("a field beside methods", {"app/sleeper.h": PUBLIC_FIELD}),
            ("a struct with one method", {"engine/key.h": "struct key {\n    QString orig;\n"
                                                          "    QByteArray text() const;\n};\n"}),
            ("a struct that implements an interface", {"kavimo/a.cpp": "namespace {\nstruct opener : client {\n"
                                                                      "    void open() override;\n"
                                                                      "    int count = 0;\n};\n}\n"}),
            ("a field after a private section", {"mainwindow/d.h": """\
                class dialog : public QDialog {
                    Q_OBJECT
                private:
                    int hidden_ = 0;
                public:
                    void ok();
                    QPushButton* OK_but = nullptr;
                };
                """}),
            ("a field after an inline body and a brace-initialized member", {"app/b.h": """\
                class b {
                public:
                    int f() const { if (x_) { return 1; } return '{'; }
                    std::vector<int> v{1, 2};
                private:
                    int x_ = 0;
                };
                """}),
            ("a nested class's field", {"app/n.h": """\
                class outer {
                public:
                    class inner {
                    public:
                        void f();
                        int shown = 0;
                    };
                };
                """}),
        ]
        for what, files in cases:
            with self.subTest(what):
                self.assertRefuses(files)
        self.assertRefuses({"app/sleeper.h": PUBLIC_FIELD}, "app/sleeper.h:5", "class sleeper",
                           '"double lastTime"')
        self.assertRefuses({"app/n.h": cases[-1][1]["app/n.h"]}, "outer::inner", '"int shown = 0"')

    def test_records_and_classes_with_private_state_pass(self):
        cases = [
            ("a plain record", {"app/parts.h": """\
                struct parts {
                    platform::Clock& clock;
                    std::function<void(const QString&)> log;
                    QStringList files = {"a", "b"};
                    int port{0};
                };
                """}),
            ("a record with a constructor, a static maker and an operator", {"engine/l.cpp": """\
                struct listing {
                    listing(QString f) : folder(std::move(f)) {}
                    static listing in(const QString& f) { listing l(f); return l; }
                    bool operator==(const listing&) const = default;
                    QString folder;
                };
                """}),
            ("a class with private fields", {"mainwindow/w.h": """\
                class winState : public windowState {
                public:
                    static constexpr int splitterMargin = 25;
                    static const char* name;
                    using rowStore = std::deque<int>;
                    friend class other;
                    enum class kind { a, b };
                    winState(std::function<double()> wall = {}, int x = int{3});
                    int32_t divV() const { return divV_; }
                    std::function<int()> maker() const { return [this] { return divV_; }; }
                    Q_PROPERTY(int divV READ divV)
                signals:
                    void changed(int v);
                public slots:
                    void apply();
                private:
                    struct entry { int row; };
                    int32_t divV_ = 0;
                    std::function<void()> onChange_ = [] {};
                };
                """}),
            ("a class with a function-local guard", {"app/g.cpp": """\
                void f(bool& flag) {
                    struct clear {
                        bool& flag;
                        ~clear() { flag = false; }
                    } clearAfter{flag};
                }
                class done {
                public:
                    done() = default;
                };
                """}),
            ("comments, literals and folders not checked", {
                "app/c.h": 'class c {\npublic:\n    // int shown;\n    void f(); /* int x; */\n'
                           '    const char* t() { return "};int y;"; }\n};\n',
                "widgets/w.h": PUBLIC_FIELD,
                "engine/widgets/r.h": PUBLIC_FIELD}),
        ]
        for what, files in cases:
            with self.subTest(what):
                self.assertPasses(files)

    def test_the_waiting_list_lets_its_classes_through_and_only_shrinks(self):
        files = {"app/sleeper.h": PUBLIC_FIELD, "app/other.h": "class other {\npublic:\n    void f();\n};\n"}
        self.assertPasses(files, "# still waiting\napp/sleeper.h sleeper\n")
        result = check(files, "app/sleeper.h sleeper\napp/other.h other  # done already\n")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("pending.txt:2: other in app/other.h has no public data member now", result.stdout)
        result = check(files, "app/other.h sleeper\n")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("class sleeper", result.stdout)


if __name__ == "__main__":
    unittest.main()
