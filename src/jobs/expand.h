#pragma once

#include "collect/period_job.h"
#include "platform.h"

inline constexpr int kCommandBufferSize = 1024;

// The packer's command line for one job: the template with its placeholders
// filled in, at most 1,023 characters and a terminator.
void expandCommand(LPCWSTR commandTemplate, const PeriodJob* job, LPWSTR buffer);
