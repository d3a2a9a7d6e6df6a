"""The program's console texts, character for character, for both systems."""

from __future__ import annotations

import re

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


def line_separator_name(separator: str) -> str:
    """How both texts name a line separator given as "\\r\\n", "\\r", "\\n", "\\n\\r" ..."""
    if separator[0] == "\r":
        return "CRLF" if len(separator) > 1 else "CR\t"
    return "LF\t"


def default_separators(windows: bool) -> tuple[str, str]:
    """(path separator, line separator) of the platform."""
    return ("\\", "\r\n") if windows else ("/", "\n")


def options_text(windows: bool) -> str:
    path_sep, line_sep = default_separators(windows)
    return OPTIONS_FORMAT.format(c=0, d="yyMMdd", e=DEFAULT_EXCLUDE, j=0, k=0, n=0, p=path_sep, u=0,
                                 w=line_separator_name(line_sep), x=0, y=1, z="ddMMyy")


def usage_text(windows: bool) -> str:
    return options_text(windows) + PLACEHOLDERS + GENERAL


def settings_report(*, cwd: str, windows: bool, template: str, list_picture: str = "yyMMdd", probe: int = 0,
                    exclude: str = DEFAULT_EXCLUDE, keep: int = 0, path_sep: str | None = None,
                    line_sep: str | None = None, code_page: int = 1, include_current: int = 0, depth: int = 0,
                    utc: int = 0, packer_picture: str = "ddMMyy") -> str:
    """The report of effective settings; separators are the effective ones (after the tar rule)."""
    default_path, default_line = default_separators(windows)
    path_sep = default_path if path_sep is None else path_sep
    line_sep = default_line if line_sep is None else line_sep
    list_mode = 1 if "$1" in template else 0
    lines = ["Kommandozeile geparst, wirksame Schalter:\n",
             f"\tListendateien generieren: {list_mode}\n",
             f"\tDatumsformatfestlegung: »{list_picture}«\n"]
    if list_mode:
        lines += [f"\tDateien probeweise öffnen: {probe}\n",
                  f"\tDateien von Liste ausschließen: »{exclude}«\n",
                  f"\tListendatei behalten: {keep}\n",
                  f"\tPfad-Separator: {path_sep}\n",
                  f"\tZeilen-Separator: {line_separator_name(line_sep)}\n",
                  f"\tCodeseite der Listendatei (stets ohne BOM): {code_page}\n"]
    lines.append(f"\tHeutigen Tag (Monat/Jahr) einschließen: {include_current}\n")
    if list_mode:
        lines.append(f"\tRekursionstiefe (0 = unbegrenzt): {depth}\n")
    lines.append(f"\tUTC statt Zonenzeit verwenden: {utc}\n")
    if "$3" in template or "$4" in template:
        lines.append(f"\tDatumsformatfestlegung für ZIP-Packer: »{packer_picture}«\n")
    lines.append(f"\tAktuelles Verzeichnis: »{cwd}«\n")
    return "".join(lines)


def first_header(template: str) -> str:
    return f"\tKommandozeile für Packer: »{template}«\n"


SEARCH_BEGINS = "\nDateien-Suche beginnt (zumindest für benötigte Datumsangaben) ...\n"
STATISTICS_HEADING = "... fertig, Statistik für Packjobs:\n"
CLEANUP = "... fertig, Aufräumarbeiten\n"


def statistics_line(date_text: str, count: int, size_text: str) -> str:
    return f"\tFür Datum {date_text}: {count} Dateien, Gesamtgröße {size_text}\n"


def job_count(count: int) -> str:
    return f"{count} Pack-Jobs starten jetzt in getrennten Konsolenfenstern ...\n"


def start_line(command: str) -> str:
    return f"Starte: »{command}«\n"


def result_line(date_text: str, code: int) -> str:
    return f"\tFür Datum {date_text}: Ergebniskode (0 = fehlerfrei): {code}\n"


# Lines with a text of the platform (the elapsed time), as patterns.
SUCCESS_PATTERN = r"Alle Packprozesse OK, hat (?P<elapsed>[^\n]+) benötigt, schlafe bis morgen 0:03 \.\.\.\n"
FAILURE_PATTERN = r"Packprozess mit Fehler nach (?P<elapsed>[^\n]+), Programmende! Admin, hilf!\n"
ABORT_PATTERN = r"ABBRUCH: Start versagt, Fehlerkode (?P<code>-?\d+), Text:\n(?P<text>.*)"


def empty_pass_pattern() -> str:
    """A pass that found no file, from the search line to the success line."""
    return (re.escape(SEARCH_BEGINS + STATISTICS_HEADING + job_count(0) + CLEANUP) + SUCCESS_PATTERN)
