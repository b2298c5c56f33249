#pragma once

#include <QGraphicsScene>

class QGraphicsSceneMouseEvent;

// A gadget's scene: mouse moves and presses go to the gadget instead of the items.
class GadgetGraphicsScene : public QGraphicsScene
{
    Q_OBJECT
public:
    using QGraphicsScene::QGraphicsScene;

signals:
    void signalMouseMove(QGraphicsSceneMouseEvent *mouseEvent);
    void signalMousePress(QGraphicsSceneMouseEvent *mouseEvent);

protected:
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override { emit signalMouseMove(event); }
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override { emit signalMousePress(event); }
};
