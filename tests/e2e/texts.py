"""The program's console texts, character for character, for both systems: every test takes them from here.

A line with values is a template whose fields are "{}", filled in the order the line shows them
(`KEPT_GONE.format(path)`); `pattern` turns a template into a regular expression, `piece` gives the
part of it that marks the line whatever the line end.
"""

from __future__ import annotations

import re
from typing import NamedTuple


def pattern(template: str, *groups: str) -> str:
    """A regular expression for the lines of `template`; each field matches its group (by default any text)."""
    parts = template.split("{}")
    fields = list(groups) + ["[^\n]*"] * (len(parts) - 1 - len(groups))
    return re.escape(parts[0]) + "".join(field + re.escape(part) for field, part in zip(fields, parts[1:]))


def opening(template: str) -> str:
    """The fixed part before a line's first field: how every line of the template begins."""
    return template.split("{}")[0]


def piece(template: str) -> str:
    """The longest fixed part of a line, without tabs, blanks or line ends at its ends: it marks the line
    in LF and CR LF output alike, and while a test waits for it."""
    return max((part.strip() for part in template.split("{}")), key=len)


def crlf(text: str) -> str:
    """A text as a Windows console or log file holds it."""
    return text.replace("\n", "\r\n")


# --- Usage text (no arguments) ---------------------------------------------------------------

DEFAULT_EXCLUDE = "*.zip;*.$$$"

OPTIONS_FORMAT = (
    "Tagesbund kvp 100322: Aufruf Packer tages/wochen/monatsweise\n"
    "Optionen (im AWK-Stil!) mit Vorgabe:\n"
    "  c={c}\t\tÖffnet jede Datei probeweise vor Einfügung in Liste bei »1«\n"
    "  d={d}\tDatumsformatfestlegung, google nach »GetDateFormat«\n"
    "\t\tWeglassen von »dd« führt zu monatlichen Archiven\n"
    "\t\tWeglassen von »MM« und »dd« führt zu jährlichen Archiven\n"
    "  e={e}\tDiese Dateien von Listendatei(en) ausschließen\n"
    "  j={j}\t\tHeutigen Tag (Monat/Jahr) einschließen bei »1«\n"
    "  k={k}\t\tListendateien behalten wenn »1«\n"
    "  n={n}\t\tRekursionstiefe der Listendateierstellung, »0« = unbegrenzt\n"
    "  p={p}\t\tPfad-Trenner in Listendatei\n"
    "  u={u}\t\tZonenzeit verwenden bei »0«, UTC bei »1«\n"
    "  w={w}\tZeilentrenner in Listendatei\n"
    "  x={x}\t\tDateien der Dateiliste bei Erfolg löschen wenn »1«\n"
    "  y={y}\t\tCodeseite der Listendatei, 437=DOS, 1250=Win, 65001=UTF-8\n"
    "  z={z}\tDatumsformatfestlegung für (ZIP-)Packer\n"
    "\t\t(PKZIP kann selbst nach Datum ohne Dateiliste packen)\n")

PLACEHOLDERS = (
    "Danach folgt die Kommandozeile für den Packer mit folgenden Ersetzungszeichen:\n"
    "\t$1\tListen-Dateiname (mit Pfad, im Temp-Verzeichnis)\n"
    "\t$2\tDatums-String entsprechend Festlegung bei »d=«\n"
    "\t$3\tDatums-String entsprechend Festlegung bei »z=«\n"
    "\t$4\tDatums-String des nächsten Tages (Monats/Jahres) von »z=«\n"
    "\t$5\tAusgeschlossene Dateien entsprechend »e=«\n"
    "\t$$\tLiterales »$«\n")

GENERAL = (
    "Die Pack-Prozesse werden in separaten Fenstern mit Idle-Priorität gestartet.\n"
    "Ausgangspunkt ist das aktuelle Verzeichnis.\n"
    "Bei erfolgreichem Abschluss aller Packprozesse wartet das Programm\n"
    "auf den Beginn des nächsten Tages und startet dann 0:03 Uhr erneut.\n"
    "Beispiel:\t»pkzip -u -o -m -r -p -t$3 -T$4 $2.zip« (ohne Listendateien)\n"
    "»c=1 e=*.bz2 tar -cvjf $2.tar.bz2 --remove-files -T $1« (ohne Update+Verify)\n"
    "»c=1 p=/ w=LF x=1 y=65001 7za u $2.zip -i@$1« (7-zip kann nicht selbst löschen)\n")

# Each option's default as both texts show it; a line separator shows by its name, one letter
# pair padded with a tab.
DEFAULTS = {
    "windows": dict(c=0, d="yyMMdd", e=DEFAULT_EXCLUDE, j=0, k=0, n=0, p="\\", u=0, w="CRLF", x=0, y=1, z="ddMMyy"),
    "posix": dict(c=0, d="yyMMdd", e=DEFAULT_EXCLUDE, j=0, k=0, n=0, p="/", u=0, w="LF\t", x=0, y=1, z="ddMMyy"),
}


def system(windows: bool) -> str:
    return "windows" if windows else "posix"


def options_text(windows: bool) -> str:
    return OPTIONS_FORMAT.format(**DEFAULTS[system(windows)])


def usage_text(windows: bool) -> str:
    return options_text(windows) + PLACEHOLDERS + GENERAL


# --- Settings report (after a parse) ---------------------------------------------------------

# Each line of the report, by the option (or value) it shows; the report never shows x=.
REPORT_HEAD = "Kommandozeile geparst, wirksame Schalter:\n"
REPORT_LINES = {
    "head": REPORT_HEAD,
    "lists": "\tListendateien generieren: {}\n",
    "d": "\tDatumsformatfestlegung: »{}«\n",
    "c": "\tDateien probeweise öffnen: {}\n",
    "e": "\tDateien von Liste ausschließen: »{}«\n",
    "k": "\tListendatei behalten: {}\n",
    "p": "\tPfad-Separator: {}\n",
    "w": "\tZeilen-Separator: {}\n",
    "y": "\tCodeseite der Listendatei (stets ohne BOM): {}\n",
    "j": "\tHeutigen Tag (Monat/Jahr) einschließen: {}\n",
    "n": "\tRekursionstiefe (0 = unbegrenzt): {}\n",
    "u": "\tUTC statt Zonenzeit verwenden: {}\n",
    "z": "\tDatumsformatfestlegung für ZIP-Packer: »{}«\n",
    "cwd": "\tAktuelles Verzeichnis: »{}«\n",
}


class ReportShape(NamedTuple):
    lists: int  # the value of the "lists" line
    lines: tuple[str, ...]  # keys of REPORT_LINES, in the order of the report


# The report's lines by what the packer line holds: "$1" asks for list files, "$3" or "$4" for the
# packer's date picture.
REPORT_SHAPES = {
    "plain": ReportShape(0, ("head", "lists", "d", "j", "u", "cwd")),
    "packer dates": ReportShape(0, ("head", "lists", "d", "j", "u", "z", "cwd")),
    "lists": ReportShape(1, ("head", "lists", "d", "c", "e", "k", "p", "w", "y", "j", "n", "u", "cwd")),
    "lists, packer dates": ReportShape(1, ("head", "lists", "d", "c", "e", "k", "p", "w", "y", "j", "n", "u", "z",
                                           "cwd")),
}


def settings_report(shape: str, *, cwd: str, windows: bool, **shown) -> str:
    """The report for a packer line of `shape`; `shown` holds the values that differ from the
    defaults, by option letter, as the report shows them (after the tar rule)."""
    kind = REPORT_SHAPES[shape]
    values = {**DEFAULTS[system(windows)], "lists": kind.lists, "cwd": cwd, **shown}
    return "".join(REPORT_LINES[key].format(values.get(key)) for key in kind.lines)


# --- A pass --------------------------------------------------------------------------------

FIRST_HEADER = "\tKommandozeile für Packer: »{}«\n"
WOKEN = "... wieder aufgeweckt, Uhrzeit (Zonenzeit): {}\n"
WAIT_LINE = "Warte auf einen laufenden Durchgang in diesem Verzeichnis ...\n"
FREE_LINE = "... Verzeichnis frei\n"
OTHER_USERS_LOCK = "\tVerzeichnis von anderem Benutzer gesperrt, Durchgang ohne Sperre\n"
SEARCH_BEGINS = "\nDateien-Suche beginnt (zumindest für benötigte Datumsangaben) ...\n"
STATISTICS_HEADING = "... fertig, Statistik für Packjobs:\n"
STATISTICS_LINE = "\tFür Datum {}: {} Dateien, Gesamtgröße {}\n"
JOB_COUNT = "{} Pack-Jobs starten jetzt in getrennten Konsolenfenstern ...\n"
START_LINE = "Starte: »{}«\n"
NO_LIST = "\tKeine Listendatei, Packer nicht gestartet\n"
ABORT = "ABBRUCH: Start versagt, Fehlerkode {}, Text:\n{}"
CLEANUP = "... fertig, Aufräumarbeiten\n"
RESULT_LINE = "\tFür Datum {}: Ergebniskode (0 = fehlerfrei): {}\n"
SUCCESS = "Alle Packprozesse OK, hat {} benötigt, schlafe bis morgen 0:03 ...\n"
FAILURE = "Packprozess mit Fehler nach {}, Programmende! Admin, hilf!\n"


def first_header(template: str) -> str:
    return FIRST_HEADER.format(template)


def statistics_line(date_text: str, count: int, size_text: str) -> str:
    return STATISTICS_LINE.format(date_text, count, size_text)


def job_count(count: int) -> str:
    return JOB_COUNT.format(count)


def start_line(command: str) -> str:
    return START_LINE.format(command)


def result_line(date_text: str, code: int) -> str:
    return RESULT_LINE.format(date_text, code)


# Lines with a text of the platform (the elapsed time, the system's error text), as patterns.
SUCCESS_PATTERN = pattern(SUCCESS, "(?P<elapsed>[^\n]+)")
FAILURE_PATTERN = pattern(FAILURE, "(?P<elapsed>[^\n]+)")
ABORT_PATTERN = pattern(ABORT, r"(?P<code>-?\d+)", "(?P<text>.*)")


def empty_pass_pattern() -> str:
    """A pass that found no file, from the search line to the success line."""
    return re.escape(SEARCH_BEGINS + STATISTICS_HEADING + job_count(0) + CLEANUP) + SUCCESS_PATTERN


# --- Detail lines: an entry the walk leaves out or does not enter, a listed file deletion keeps --

# The opening that every detail line of its kind shares.
LEFT_OUT_MARK = "\tAusgelassen"
NOT_WALKED_MARK = "\tNicht durchsucht"
KEPT_MARK = "\tBehalten"

LEFT_OUT = "\tAusgelassen (Pfad nicht darstellbar): »{}«\n"
NOT_PROBED = "\tAusgelassen (nicht prüfbar, Fehlerkode {}): »{}«\n"
NOT_READABLE = "\tAusgelassen (nicht lesbar, Fehlerkode {}): »{}«\n"
LINKED_FILE = "\tAusgelassen (Datei-Verknüpfung): »{}«\n"
WRITE_PROTECTED = "\tAusgelassen (schreibgeschützt, wird nicht gelöscht): »{}«\n"
DIRECTORY_FIXED = "\tAusgelassen (Verzeichnis nicht änderbar, wird nicht gelöscht): »{}«\n"
LINKED = "\tNicht durchsucht (Verzeichnis-Verknüpfung): »{}«\n"
NOT_WALKED_UNREADABLE = "\tNicht durchsucht (Verzeichnis nicht lesbar): »{}«\n"
NOT_WALKED = "\tNicht durchsucht (Fehlerkode {}): »{}«\n"
KEPT_CHANGED = "\tBehalten (seit der Suche verändert): »{}«\n"
KEPT_GONE = "\tBehalten (nicht mehr vorhanden): »{}«\n"
KEPT_UNPROVEN = "\tBehalten (vom Packer nicht im Archiv nachgewiesen): »{}«\n"
KEPT_UNCHECKED = "\tBehalten (nicht prüfbar, Fehlerkode {}): »{}«\n"
KEPT_NOT_DELETED = "\tBehalten (Löschen versagt, Fehlerkode {}): »{}«\n"
LIST_UNREADABLE = "\tFür Datum {}: weitere Dateien behalten, Kennungen der Liste nicht lesbar\n"

# --- tagesbund-once: its checks of the arguments, its dated first and last line ---------------

ONCE_DATE = r"am \d\d\.\d\d\.\d{4} um \d\d:\d\d:\d\d"  # the moment both lines name, as a pattern
ONCE_FIRST = "tagesbund-once: Beginn {} in »{}«, Aufruf: »{}«\n"
ONCE_LAST = "tagesbund-once: Ende {}, {}, Exitkode {}\n"
ONCE_SUCCESS = "Alle Packprozesse OK, hat {} benötigt\n"  # the program's success line, without the sleep
ONCE_HINT = "tagesbund-once --help zeigt den Aufruf.\n"
ONCE_USAGE_FIRST = "Aufruf: tagesbund-once [Option=Wert ...] Packer [Argument ...]\n"
ONCE_VERSION = "tagesbund-once {}\n"

# The last line's summary: the outcome and the counts, then the causes the admin must mend.
ONCE_PASSED = "Durchgang erfolgreich"
ONCE_FAILED = "Durchgang mit Fehler"
ONCE_COUNTS = "{}: {} Pack-Jobs, {} Dateien gepackt, {} gelöscht, {} behalten, {} ausgelassen"
ONCE_ADMIN_MUST_ACT = "; Admin, hilf: "
ONCE_NOT_CHANGEABLE = "{} Verzeichnis nicht änderbar"
ONCE_NOT_READABLE = "{} nicht lesbar"


def once_summary(outcome: str, jobs: int, packed: int, deleted: int, kept: int, left_out: int, *causes: str) -> str:
    """The summary of the last line; `causes` each filled, in the line's order."""
    counts = ONCE_COUNTS.format(outcome, jobs, packed, deleted, kept, left_out)
    return counts + (ONCE_ADMIN_MUST_ACT + ", ".join(causes) if causes else "")


# Refused arguments.
ONCE_NO_PACKER = "tagesbund-once: kein Packer angegeben (nach den Optionen folgt die Kommandozeile des Packers)\n"
ONCE_UNKNOWN_OPTION = ("tagesbund-once: unbekannte Option »{}« (Optionen: c d e j k n p u w x y z, klein "
                       "geschrieben)\n")
ONCE_NOT_A_FLAG = "tagesbund-once: »{}«: ein Schalter ist 0 oder 1\n"
ONCE_NOT_A_PICTURE = ("tagesbund-once: »{}«: »{}« ist kein Buchstabe eines Datumsbilds (d, M, y, g; anderer Text "
                      "in '…')\n")
ONCE_NO_CODE_PAGE = "tagesbund-once: »{}«: keine Codeseite dieses Systems\n"
ONCE_NO_LINE_SEPARATOR = "tagesbund-once: »{}«: Zeilentrenner sind CRLF, CR, LF oder LFCR, in Großbuchstaben\n"
ONCE_PACKER_NOT_FOUND = "tagesbund-once: Packer »{}« nicht gefunden, Fehlerkode {}\n"

# --- tagesbund-pack ----------------------------------------------------------------------------

PACK_WRITTEN = ("tagesbund-pack: »{}« geschrieben und geprüft: {} gleich im Archiv, {} seitdem geändert, "
                "{} nicht mehr da\n")
PACK_NOTHING_LEFT = "tagesbund-pack: Keine der {} Dateien der Liste ist noch da, kein Archiv geschrieben\n"
PACK_NOT_FOUND = "tagesbund-pack: Programm »{}« nicht gefunden ({}; anderswo: {})\n"  # where it looked, its variable
PACK_NOT_FOUND_GIVEN = "tagesbund-pack: Programm »{}« aus {} nicht gefunden\n"
PACK_RESTORED = "tagesbund-pack: Wiederhergestellt »{}«\n"
PACK_NOT_RESTORED = "tagesbund-pack: »{}« nicht wiederhergestellt: {}\n"
PACK_LINK_NOT_MADE = "Link nicht anzulegen: {}"
PACK_PROOF_FAILED = "tagesbund-pack: Prüfung fehlgeschlagen, »{}«: {}\n"
PACK_UNREADABLE = "tagesbund-pack: Prüfung fehlgeschlagen: Archiv nicht bis zu seinem Ende lesbar: {}\n"
PACK_CUT = "tagesbund-pack: Archiv »{}« ist abgeschnitten oder beschädigt ({}), gelesen so weit es geht\n"
PACK_INDEX_NOT_WRITTEN = "tagesbund-pack: Index »{}« nicht geschrieben ({}); versions liest das Archiv selbst\n"
# The index beside each proven archive, covered by the recommended exclusions (*.$$$).
PACK_INDEX_SUFFIX = ".idx.$$$"
# Why the proof refuses a listed file.
PACK_MISSING = "fehlt im Archiv"
PACK_OTHER_CONTENT = "im Archiv mit anderem Inhalt"
PACK_ONLY_BY_LINK = "im Archiv, aber nur über einen Link erreichbar"
