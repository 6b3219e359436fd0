#include "ui/gfxwrapopengl.h"
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <memory>

namespace yub {

namespace {

// GLSL that compiles both as desktop GL 2 and as GL ES 2.
const char* const vertexshader = R"(
attribute highp vec2 position;
attribute highp vec2 texcoord;
varying highp vec2 coord;
void main() {
    coord = texcoord;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

// The surface keeps blue in its low byte (red shift 16); uploaded as RGB(A) bytes, red and blue
// arrive swapped, and the shader swaps them back. The 16-bit format is uploaded as 5-6-5 words
// and needs no swap.
const char* const fragmentshader = R"(
varying highp vec2 coord;
uniform sampler2D picture;
uniform bool swaprb;
void main() {
    lowp vec4 c = texture2D(picture, coord);
    gl_FragColor = vec4(swaprb ? c.bgr : c.rgb, 1.0);
}
)";

class tglscreen : public QOpenGLWidget, protected QOpenGLFunctions {
  public:
    explicit tglscreen(tgfxwrapOpenGL& output) : output(output) {}
    ~tglscreen() override {
        if (!initialised) return;
        makeCurrent();
        if (texture) glDeleteTextures(1, &texture);
        doneCurrent();
    }
    bool dirty = true;

  protected:
    void initializeGL() override {
        initializeOpenGLFunctions();
        initialised = true;
        // A widget moved to another window gets a new context: everything is made again in it.
        program = std::make_unique<QOpenGLShaderProgram>();
        failed = !program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertexshader) ||
                 !program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentshader) ||
                 !program->link();
        if (context()->format().swapInterval() < 1) output.swapdenied();
        glGenTextures(1, &texture);
        texwidth = texheight = 0;
        dirty = true;
    }

    void paintGL() override {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        if (!initialised || failed || output.ownbuffer.empty()) return;
        glBindTexture(GL_TEXTURE_2D, texture);
        if (dirty) upload();
        const GLint filter = output.stretchfilter ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

        const qreal ratio = devicePixelRatioF();
        const QRect r = picturerect(size() * ratio, output.width, output.height, output.integerscale);
        glViewport(r.x(), int(height() * ratio) - r.y() - r.height(), r.width(), r.height());
        // The surface's first row is the top of the picture.
        static const GLfloat positions[] = {-1, 1, 1, 1, -1, -1, 1, -1};
        static const GLfloat coords[] = {0, 0, 1, 0, 0, 1, 1, 1};
        program->bind();
        program->setUniformValue("picture", 0);
        program->setUniformValue("swaprb", output.bitsperpixel != 16);
        program->enableAttributeArray("position");
        program->enableAttributeArray("texcoord");
        program->setAttributeArray("position", positions, 2);
        program->setAttributeArray("texcoord", coords, 2);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        program->disableAttributeArray("position");
        program->disableAttributeArray("texcoord");
        program->release();
    }

  private:
    void upload() {
        GLenum format = GL_RGBA, type = GL_UNSIGNED_BYTE;
        if (output.bitsperpixel == 24) format = GL_RGB;
        if (output.bitsperpixel == 16) format = GL_RGB, type = GL_UNSIGNED_SHORT_5_6_5;
        // Rows of the own buffer are padded to 4 bytes, the unpack alignment GL assumes.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        const uint8_t* pixels = output.ownbuffer.data();
        if (texwidth != output.width || texheight != output.height) {
            // The first upload sets the size; later ones only replace the contents.
            texwidth = output.width, texheight = output.height;
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), texwidth, texheight, 0, format, type, pixels);
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, texwidth, texheight, format, type, pixels);
        }
        dirty = false;
    }

    tgfxwrapOpenGL& output;
    std::unique_ptr<QOpenGLShaderProgram> program;
    GLuint texture = 0;
    int texwidth = 0, texheight = 0;
    bool failed = false, initialised = false;
};

// Set while a probe widget is made: the widget library reports an unsupported platform only as a
// warning.
bool* widgetrefused = nullptr;
QtMessageHandler previoushandler = nullptr;
void probehandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (widgetrefused && message.contains("QOpenGLWidget is not supported")) {
        *widgetrefused = true;
        return;
    }
    if (previoushandler) previoushandler(type, context, message);
}

// Whether GL widgets compose into windows on this platform. Some platforms make GL contexts but
// cannot show GL widgets (offscreen with a borrowed X display); a widget made there stays black.
bool widgetsupported() {
    static const bool supported = [] {
        bool refused = false;
        widgetrefused = &refused;
        previoushandler = qInstallMessageHandler(probehandler);
        { QOpenGLWidget probe; }
        qInstallMessageHandler(previoushandler);
        widgetrefused = nullptr;
        return !refused;
    }();
    return supported;
}

} // namespace

bool tgfxwrapOpenGL::available(std::string* why) {
    // The offscreen platform answers for a context only when it has a display to borrow one from;
    // asking it by making one is the only test that cannot lie.
    QOpenGLContext context;
    if (!context.create()) {
        if (why)
            *why = "no OpenGL context on platform \"" + QGuiApplication::platformName().toStdString() + "\"";
        return false;
    }
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface)) {
        if (why) *why = "the OpenGL context cannot be made current";
        return false;
    }
    context.doneCurrent();
    if (!widgetsupported()) {
        if (why)
            *why = "OpenGL widgets are not supported on platform \"" +
                   QGuiApplication::platformName().toStdString() + "\"";
        return false;
    }
    return true;
}

std::string tgfxwrapOpenGL::renderer() {
    static const std::string name = [] {
        QOpenGLContext context;
        if (!context.create()) return std::string();
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (!context.makeCurrent(&surface)) return std::string();
        const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
        std::string out = text ? text : "";
        context.doneCurrent();
        return out;
    }();
    return name;
}

bool tgfxwrapOpenGL::softwarerenderer(const std::string& name) {
    const QString n = QString::fromStdString(name).toLower();
    for (const char* cpu : {"llvmpipe", "softpipe", "software rasterizer", "swrast", "swiftshader"})
        if (n.contains(cpu)) return true;
    return false;
}

void tgfxwrapOpenGL::init() {
    tgfxwrap::init();
    const int32_t bpp = wantedbpp ? wantedbpp : 32;
    if (bpp != 16 && bpp != 24 && bpp != 32) throw tgfxerror("tgfxwrapOpenGL.init: bpp not supported");
    if (width <= 0 || height <= 0) throw tgfxerror("tgfxwrapOpenGL.init: width or height is 0");
    std::string why;
    if (!available(&why)) throw tgfxerror("tgfxwrapOpenGL.init: " + why);
    // Chosen by the user it is used anyway; the automatic choice goes on to the painted output.
    if (automatic && softwarerenderer(renderer()))
        throw tgfxerror("tgfxwrapOpenGL.init: the OpenGL renderer \"" + renderer() +
                        "\" draws on the CPU; the Qt output costs less");
    setpixelformat(bpp);
    fakeinitialise();
    // Qt asks for a swap interval of 1 unless told otherwise; whether the platform grants it shows in
    // the format of the context the widget gets (swapdenied).
    const int interval = QSurfaceFormat::defaultFormat().swapInterval();
    vsync = vsyncwanted && interval >= 1;
    vsyncreason = !vsyncwanted ? "not wanted"
                  : vsync      ? "swap interval " + std::to_string(interval)
                               : "no swap interval asked for";
    attach(new tglscreen(*this));
    ready = 1;
}

void tgfxwrapOpenGL::swapdenied() {
    if (!vsync) return;
    vsync = false;
    vsyncreason = "the platform grants no swap interval";
}

void tgfxwrapOpenGL::resized() {
    fakeinitialise();
    if (auto* gl = static_cast<tglscreen*>(screen.data())) gl->dirty = true;
}

void tgfxwrapOpenGL::drawscreen() {
    auto* gl = static_cast<tglscreen*>(screen.data());
    if (!gl) return;
    gl->dirty = true;
    // Painted now: the swap at the end is where presentation waits for the vertical blank.
    if (gl->isVisible()) gl->repaint();
}

} // namespace yub
