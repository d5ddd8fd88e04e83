#pragma once

// The window's words for an error of a run: the error's own text, and for a result the writer
// refused, why (the core carries the facts; each face words them).

#include "job/errors.h"

#include <QString>

QString errorWords(const morvane::JobError& error);
