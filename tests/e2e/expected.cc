/*
 * Builds the bytes a run of the program must write to stdout and stderr, starts such runs and
 * compares the two. The message builders choose the wording with pick(), put it into the output
 * encoding with text() and join it with paths that have gone through hostPath() but not text(), so
 * the bytes of a file name are never recoded. They read gVariant when called, so it must be set
 * before an expectation is built. run() rewrites the start path in the same way as the
 * expectations do, which lets a test use POSIX paths throughout.
 */
#include "expected.h"

#include <gtest/gtest.h>

namespace e2e {

// Shared by the builders and run(). main() fills it from the command line before the tests start,
// so an expected string built during static initialisation would not see those settings.
Variant gVariant;

// The encoding is tested first: with Utf8Lf the target makes no difference and the text stays as
// it is. Otherwise a UTF-8 terminal gets UTF-8 with CR LF, and other targets get code page 850
// with CR LF.
std::string text(std::string_view utf8, Target target) {
  if (gVariant.encoding == Encoding::Utf8Lf) return std::string(utf8);
  if (target == Target::Utf8Terminal) {
    std::string out;
    // Going byte by byte is enough, since no byte of a multi-byte UTF-8 character equals '\n'.
    for (const char c : utf8) {
      if (c == '\n') out.push_back('\r');
      out.push_back(c);
    }
    return out;
  }
  // The texts hold only these characters beyond ASCII.
  static const struct {
    // A character beyond ASCII without a row here passes through as its UTF-8 bytes, so wording
    // that needs a new one needs a row too.
    std::string_view utf8;
    char cp850;
  } kUmlauts[] = {{"ä", '\x84'}, {"ö", '\x94'}, {"ü", '\x81'}, {"Ä", '\x8E'},
                  {"Ö", '\x99'}, {"Ü", '\x9A'}, {"ß", '\xE1'}};
  std::string out;
  // The index moves by one whole character: "ü\n", bytes C3 BC 0A, takes two steps and gives 81 0D
  // 0A.
  for (std::size_t i = 0; i < utf8.size();) {
    bool mapped = false;
    for (const auto& u : kUmlauts) {
      // Near the end substr() returns a shorter piece, which then simply fails to match.
      if (utf8.substr(i, u.utf8.size()) == u.utf8) {
        out.push_back(u.cp850);
        i += u.utf8.size();
        mapped = true;
        break;
      }
    }
    if (mapped) continue;
    if (utf8[i] == '\n') out.push_back('\r');
    out.push_back(utf8[i++]);
  }
  return out;
}

// The result is still UTF-8 with bare line feeds and has to go through text() before it is
// compared.
std::string_view pick(std::string_view german, std::string_view english) {
  return gVariant.edition == Edition::German ? german : english;
}

std::string usage() {
  const std::string_view banner =
      "\nNameguard/2 v1.01                         Freeware - (C) the NmGuard developers\n"
      "                           NmGuard project - see README for contact and updates\n";
  const std::string_view german =
      "Nameguard/2 prüft Dateien bevor sie auf eine CDR gebrannt werden und gibt eine\n"
      "Liste mit inkompatiblen Dateinamen aus.\n\n"
      "Syntax: NmGuard verz stufe [/s]\n\n"
      "   verz  - Verzeichnis von welchem aus der Test gestartet werden soll\n"
      "   stufe - Teststufe\n"
      "           1 - ISO 9660, Level 1 (8.3 Dateinamen, 8.0 Verzeichnisnamen,\n"
      "               nur A-Z, 0-9 und _, Dateinamen mit höchstens einem Punkt)\n"
      "           2 - wie 1, aber gemischte Groß-/Kleinschreibung ist erlaubt\n"
      "           3 - wie von RSJ Writer benutzt (31 Buchstaben, 1 Punkt im Namen)\n"
      "           4 - wie von RSJ Writer benutzt (31 Buchstaben, aber mehrere Punkte)\n"
      "   /s        - bearbeite Unterverzeichnisse\n\n"
      "   Die Statistik wird nach stdout ausgegeben, die Dateiliste an stderr.\n"
      "   Ausgabe der Dateiliste in eine Datei mit \"NmGuard optionen 2> Logdatei\"\n\n";
  const std::string_view english =
      "Nameguard/2 checks files before creating a CDR and lists incompatible files.\n\n"
      "Syntax: NmGuard root level [/s]\n\n"
      "   root  - root directory to start check from\n"
      "   level - level to check\n"
      "           1 - ISO 9660, Level 1 (8.3 filenames, 8.0 directory names,\n"
      "               A-Z, 0-9 and _ only, at most one dot in file names)\n"
      "           2 - same as 1, but mixed lower and upper characters allowed\n"
      "           3 - as used by RSJ Writer (31 characters, 1 point in names)\n"
      "           4 - as used by RSJ Writer (31 characters, multiple points in names)\n"
      "   /s        - process subdirectories\n\n"
      "   Statistical output is written to stdout, the file list is written to stderr.\n"
      "   To redirect the file list to a file use \"NmGuard options 2> Logfile\"\n\n";
  return text(banner) + text(pick(german, english));
}

// "/tmp/a" becomes "Z:\tmp\a", while the relative "cd/x" becomes "cd\x" without a drive. An empty
// path stays empty.
std::string hostPath(const std::string& path) {
  if (!gVariant.windows) return path;
  std::string out = path.empty() || path[0] != '/' ? "" : "Z:";
  for (const char c : path)
    out.push_back(c == '/' ? '\\' : c);
  return out;
}

// Unlike the warnings, this message ends without a line break.
std::string errStartDir(const std::string& path, Target target) {
  return text(pick("FEHLER: Startverzeichnis \"", "ERROR: specified root directory \""), target) +
         hostPath(path) + text(pick("\" nicht gefunden", "\" not found"), target);
}

// `level` is the number as the program read it, not the argument: "x3" is reported as 0.
std::string errLevel(const std::string& level) {
  return text(pick("FEHLER: falsche Teststufe \"", "ERROR: incorrect check level \"")) + level +
         "\"";
}

namespace {

// The report up to the last fill-rate line, and its two counts.
std::string reportHead(const Report& r, Target target) {
  // Only fixed wording and figures go through this. The start path is appended separately, because
  // a line feed inside its name would otherwise gain a CR.
  const auto t = [target](std::string_view utf8) { return text(utf8, target); };
  const bool de = gVariant.edition == Edition::German;
  static const char* const kGermanNames[] = {"strikt ISO-9606, Level 1)\n",
                                             "ISO-9660, Level 1 mit Groß-/Kleinschreibung)\n",
                                             "RSJ Writer a.b)\n", "RSJ Writer a.b.c)\n"};
  static const char* const kEnglishNames[] = {"strict ISO-9606, Level 1)\n",
                                              "ISO-9660, Level 1 with mixed letters)\n",
                                              "RSJ Writer a.b)\n", "RSJ Writer a.b.c)\n"};
  // The figures are finished strings, padding included, such as "  0.00"; nothing is computed or
  // rounded here, so a test states the exact digits it expects.
  const auto& f = r.figures;
  std::string out;
  out += t(pick("Teststufe              : ", "Check level            : ")) +
         std::to_string(r.level) + " (";
  // The level indexes the table directly and must be 1 to 4.
  out += t((de ? kGermanNames : kEnglishNames)[r.level - 1]);
  out += t(pick("Startverzeichnis       : ", "Root directory         : ")) +
         (r.startPathAsGiven ? r.startPath : hostPath(r.startPath)) + t("\n");
  out += t(pick("Verzeichnisse          : ", "Directories            : ")) +
         std::to_string(r.directories) + t("\n");
  out += t(pick("Dateien                : ", "Files                  : ")) +
         std::to_string(r.files) + t("\n");
  out += t(std::string(pick("Gesamtgröße            : ", "Total size             : ")) + f.bytes +
           " Bytes = " + f.kb + " KB = " + f.mb + " MB\n");
  out += t(std::string(pick("Füllstand              : ", "Fill rate              : ")) + "CDR-18 " +
           f.fill18 + "%\n");
  out += t("                         CDR-63 " + f.fill63 + "%\n");
  out += t("                         CDR-74 " + f.fill74 + "%\n");
  return out;
}

// Kept apart from the head so that reportWithLines() can put other output between the two.
std::string reportCounts(const Report& r, Target target) {
  return text(pick("ungültige Verzeichnisse: ", "Invalid directory names: "), target) +
         std::to_string(r.badDirectories) + text("\n", target) +
         text(pick("ungültige Dateinamen   : ", "Invalid file names     : "), target) +
         std::to_string(r.badFiles) + text("\n", target);
}

}  // namespace

std::string report(const Report& r, Target target) {
  return reportHead(r, target) + reportCounts(r, target);
}

// `lines` is inserted untouched, so the caller must have built it for the same target.
std::string reportWithLines(const Report& r, const std::string& lines, Target target) {
  return reportHead(r, target) + lines + reportCounts(r, target);
}

// The order of `paths` is kept and must be the order of the walk. An empty list gives an empty
// string, the stderr of a run without findings.
std::string invalidLines(const std::vector<std::string>& paths, Target target) {
  std::string out;
  for (const std::string& p : paths)
    out += hostPath(p) + text("\n", target);
  return out;
}

// For paths already in the form the program writes, which hostPath() must not change.
std::string invalidLinesAsGiven(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths)
    out += p + text("\n");
  return out;
}

// `reason` is inserted without conversion, so it must already be in the bytes the program writes.
std::string warnUnreadable(const std::string& path, const std::string& reason, Target target) {
  return text(pick("Warnung: Verzeichnis nicht lesbar (", "Warning: cannot read directory ("),
              target) +
         reason + text("): ", target) + hostPath(path) + text("\n", target);
}

std::string errWrite(const std::string& reason) {
  return text(pick("FEHLER: Schreiben der Ausgabe fehlgeschlagen: ",
                   "ERROR: writing the output failed: ")) +
         reason + text("\n");
}

// Only the first argument is a path. Converting the others would turn the switch "/s" into "Z:\s".
// A start path containing a backslash or a colon counts as already written for the host and is
// left alone.
std::vector<std::string> hostArgs(const std::vector<std::string>& args) {
  std::vector<std::string> out = args;
  if (!out.empty() && out[0].find_first_of("\\:") == std::string::npos) out[0] = hostPath(out[0]);
  return out;
}

RunResult run(const std::vector<std::string>& args, const RunOptions& options) {
  return runProgram(gVariant.program, hostArgs(args), options);
}

// EXPECT rather than ASSERT, so one failing run shows its differences in both streams and in the
// status together.
void expectRun(const RunResult& got, const std::string& out, const std::string& err, int status) {
  EXPECT_EQ(got.out, out) << "stdout";
  EXPECT_EQ(got.err, err) << "stderr";
  // A program killed by a signal has no exit status; which signal it was is
  // the first thing to know.
  EXPECT_EQ(got.status, status) << "exit status"
                                << (got.signal != 0
                                        ? ", ended by signal " + std::to_string(got.signal)
                                        : std::string());
}

}  // namespace e2e
