// The legend of a Color1 window: what its green, red and grey mean. A small
// overlay in the view's top right corner that its button hides, leaving a
// small button there that shows it again.
#pragma once

class QWidget;

// Puts the legend on the view widget (its viewport, for a scroll area) once;
// later calls find the one there.
QWidget* attachColorLegend(QWidget* widget);
