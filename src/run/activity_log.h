// The activity log, BbsRoot + "TOLVANE\CULLWARD.LOG", appended in text mode.
#pragma once

void openActivityLog();
