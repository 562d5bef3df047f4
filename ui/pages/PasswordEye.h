#pragma once

class QLineEdit;

// An eye button at the right end of a password box: while it is held down
// the box shows its text, as login forms do; released, the dots come back.
void AddPasswordEye(QLineEdit *box);
