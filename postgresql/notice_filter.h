// Which of the database's notices reach the operator. libpq's default prints
// every notice on standard error, which is the game server's console; the
// store takes them instead and reports only these, one line each.
#pragma once

// severity: the notice's untranslated severity (WARNING, NOTICE, INFO, LOG,
// DEBUG); sqlstate: its SQLSTATE, either may be null. Warnings are worth the
// operator's eye, except the two a rollback after a drained pipeline may
// draw (no transaction, or one already open), which say nothing amiss.
bool Is_Notice_Worth_Reporting(const char* severity, const char* sqlstate);
