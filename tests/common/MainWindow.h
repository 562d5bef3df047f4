#pragma once
// The main window with its parts, as the window tests reach them.
#include "CfgFiles.h"
#include "ConfigPages.h"
#include "ConfigTab.h"
#include "MainActions.h"
#include "MainStatus.h"
#include "StationDocument.h"
#include "StationLink.h"
#include "TransferRunner.h"
#include "UfmMain.h"
