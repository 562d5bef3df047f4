#pragma once
#include <QIcon>

// The 24 x 24 pictures of the tool bar, in the tool bar image list's order:
// 0 read from the controller, 1 write to it, 2 connection, 3 save to a file,
// 4 load from a file; 5 check the configuration; 6 compare; 7 stop a transfer.
QIcon ActionIcon(int index);
