#pragma once
// The converter's quiet mode for code that prints on its own: a scanner library writes its banner and
// progress lines straight to standard output. While an object of this class lives and is asked to be
// quiet, standard output goes nowhere; standard error is left alone.

class QuietOutput {
public:
    explicit QuietOutput(bool quiet);
    ~QuietOutput();
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

private:
    int saved_ = -1; // the standard output held back, -1 when nothing is
};
