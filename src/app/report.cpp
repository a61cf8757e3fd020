// Writing the result list as an HTML report.
#include "report.h"

void save_report(Fl_Widget*, void*)
{
}
