#include "account/oauth_result_page.h"

#include <cstddef>
#include <string>
#include <vector>

#include "base/text.h"

extern "C" const unsigned char tulv_brand_mark_svg[];
extern "C" const std::size_t tulv_brand_mark_svg_size;
extern "C" const unsigned char tulv_wordmark_font_ttf[];
extern "C" const std::size_t tulv_wordmark_font_ttf_size;

namespace tulv::account::oauth_result_page {
namespace {

// One template for both results: `data-result` switches the accent colours
// and which of the two orb drawings shows.
constexpr std::string_view kTemplate = R"page(<!doctype html>
<html lang="{{LANG}}" data-result="{{RESULT}}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>{{TITLE}} · Tulv</title>
<style>
@font-face{font-family:"Fredoka";font-weight:600;font-style:normal;font-display:swap;src:url("{{WORDMARK_FONT}}") format("truetype")}
:root{color-scheme:dark;--glow:94,231,255;--ring:#a8f0ff}
[data-result="failure"]{--glow:255,120,170;--ring:#ffc2d6}
*{box-sizing:border-box;margin:0;padding:0}
html,body{height:100%}
body{background:#07122b;color:#fff;font-family:system-ui,-apple-system,"Segoe UI","PingFang SC","Noto Sans CJK SC",sans-serif;overflow:hidden;-webkit-font-smoothing:antialiased}
canvas{position:fixed;inset:0;width:100%;height:100%;display:block}
.brand{position:fixed;top:28px;left:32px;display:flex;align-items:center;gap:10px;z-index:2}
.brand img{width:30px;height:30px;display:block}
.brand span{font-family:"Fredoka",system-ui,sans-serif;font-weight:600;font-size:22px;letter-spacing:.02em}
main{position:relative;z-index:1;min-height:100%;display:flex;flex-direction:column;align-items:center;justify-content:center;padding:32px;text-align:center}
.orb{position:relative;width:148px;height:148px;margin-bottom:36px;border-radius:50%;background:radial-gradient(circle at 35% 30%,rgba(255,255,255,.34),rgba(255,255,255,.06) 55%,rgba(var(--glow),.12));box-shadow:0 0 0 1px rgba(255,255,255,.18) inset,0 18px 60px rgba(var(--glow),.35),0 0 120px rgba(var(--glow),.22);backdrop-filter:blur(8px);animation:rise .9s cubic-bezier(.2,.8,.2,1) both}
.orb svg{position:absolute;inset:0;width:100%;height:100%}
.ring{fill:none;stroke:var(--ring);stroke-width:5;stroke-linecap:round;stroke-dasharray:302;stroke-dashoffset:302;animation:draw 1s .25s ease-out forwards}
.mark{fill:none;stroke:#fff;stroke-width:7;stroke-linecap:round;stroke-linejoin:round;stroke-dasharray:90;stroke-dashoffset:90;animation:draw .6s .85s ease-out forwards}
.dot{fill:#fff;opacity:0;animation:appear .3s 1.2s ease-out forwards}
.ripple{position:absolute;inset:-14px;border-radius:50%;border:2px solid rgba(var(--glow),.55);opacity:0;animation:ripple 2.4s 1s ease-out infinite}
.sparks{position:absolute;inset:0}
.sparks i{position:absolute;left:50%;top:50%;width:6px;height:6px;margin:-3px;border-radius:50%;background:var(--ring);opacity:0;transform:rotate(calc(var(--n)*30deg)) translateY(0);animation:spark 1.1s calc(.9s + var(--n)*.02s) ease-out forwards}
[data-result="success"] .for-failure,[data-result="failure"] .for-success{display:none}
h1{font-size:30px;font-weight:650;letter-spacing:.01em;margin-bottom:14px;animation:fade .7s .35s both}
p{max-width:440px;font-size:16px;line-height:1.6;color:rgba(255,255,255,.78);animation:fade .7s .5s both}
@keyframes rise{from{opacity:0;transform:translateY(18px) scale(.92)}to{opacity:1;transform:none}}
@keyframes draw{to{stroke-dashoffset:0}}
@keyframes appear{to{opacity:1}}
@keyframes fade{from{opacity:0;transform:translateY(8px)}to{opacity:1;transform:none}}
@keyframes ripple{0%{opacity:.7;transform:scale(.9)}100%{opacity:0;transform:scale(1.35)}}
@keyframes spark{0%{opacity:1;transform:rotate(calc(var(--n)*30deg)) translateY(-60px)}100%{opacity:0;transform:rotate(calc(var(--n)*30deg)) translateY(-104px)}}
@media (prefers-reduced-motion:reduce){*,*::before,*::after{animation-duration:1ms!important;animation-delay:0s!important;animation-iteration-count:1!important}.ripple,.sparks{display:none}}
@media (max-height:520px){.brand{display:none}}
</style>
</head>
<body>
<canvas id="sky" aria-hidden="true"></canvas>
<div class="brand"><img src="{{BRAND_MARK}}" alt="" width="30" height="30"><span>tulv</span></div>
<main>
<div class="orb" aria-hidden="true">
<div class="ripple"></div>
<svg viewBox="0 0 148 148">
<circle class="ring" cx="74" cy="74" r="48"/>
<path class="mark for-success" d="M52 76l15 15 29-32"/>
<path class="mark for-failure" d="M74 50v30"/>
<circle class="dot for-failure" cx="74" cy="97" r="5"/>
</svg>
<div class="sparks for-success"><i style="--n:0"></i><i style="--n:1"></i><i style="--n:2"></i><i style="--n:3"></i><i style="--n:4"></i><i style="--n:5"></i><i style="--n:6"></i><i style="--n:7"></i><i style="--n:8"></i><i style="--n:9"></i><i style="--n:10"></i><i style="--n:11"></i></div>
</div>
<h1>{{TITLE}}</h1>
<p>{{MESSAGE}}</p>
</main>
<script>
(function(){
var c=document.getElementById("sky"),g=c.getContext("2d");
var still=window.matchMedia&&matchMedia("(prefers-reduced-motion: reduce)").matches;
var w=0,h=0,r=window.devicePixelRatio||1,seed=20261030;
function rnd(){seed=(seed*1664525+1013904223)>>>0;return seed/4294967296}
var stars=[];for(var i=0;i<110;i++)stars.push({x:rnd(),y:rnd(),s:.4+rnd()*1.4,p:rnd()*6.283,v:.6+rnd()*1.6});
var glows=[[94,231,255,.32],[120,140,255,.26],[255,120,170,.22],[255,210,140,.16]];
function size(){w=innerWidth;h=innerHeight;c.width=w*r;c.height=h*r;g.setTransform(r,0,0,r,0,0)}
function frame(t){
var s=t/1000,sky=g.createLinearGradient(0,0,w,h);
sky.addColorStop(0,"#0b1d4a");sky.addColorStop(.55,"#07122b");sky.addColorStop(1,"#12082a");
g.fillStyle=sky;g.fillRect(0,0,w,h);
for(var k=0;k<glows.length;k++){var q=glows[k],a=s*.07+k*1.57,x=w*(.5+.32*Math.cos(a)),y=h*(.5+.28*Math.sin(a*1.3)),rad=Math.max(w,h)*.45,gr=g.createRadialGradient(x,y,0,x,y,rad);
gr.addColorStop(0,"rgba("+q[0]+","+q[1]+","+q[2]+","+q[3]+")");gr.addColorStop(1,"rgba("+q[0]+","+q[1]+","+q[2]+",0)");g.fillStyle=gr;g.fillRect(0,0,w,h)}
for(var j=0;j<stars.length;j++){var st=stars[j],tw=.35+.65*Math.abs(Math.sin(st.p+s*st.v));g.globalAlpha=tw;g.fillStyle="#fff";g.beginPath();g.arc(st.x*w,st.y*h,st.s,0,6.283);g.fill()}
g.globalAlpha=1;
var sweep=(s%7)/7,sx=-w*.5+sweep*w*2,lg=g.createLinearGradient(sx-160,0,sx+160,h);
lg.addColorStop(0,"rgba(255,255,255,0)");lg.addColorStop(.5,"rgba(255,255,255,.06)");lg.addColorStop(1,"rgba(255,255,255,0)");g.fillStyle=lg;g.fillRect(0,0,w,h);
if(!still)requestAnimationFrame(frame)}
addEventListener("resize",function(){size();if(still)frame(0)});
size();if(still)frame(0);else requestAnimationFrame(frame);
})();
</script>
</body>
</html>
)page";

const std::string& brand_mark_url() {
    static const std::string url = "data:image/svg+xml;base64," + text::base64(tulv_brand_mark_svg, tulv_brand_mark_svg_size);
    return url;
}

const std::string& wordmark_font_url() {
    static const std::string url = "data:font/ttf;base64," + text::base64(tulv_wordmark_font_ttf, tulv_wordmark_font_ttf_size);
    return url;
}

}  // namespace

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string result_page(bool success, const PageTexts& texts) {
    std::string page(kTemplate);
    // Each step replaces in what the previous one produced; the values are
    // escaped, so a catalogue text cannot open markup or leave an attribute
    // (the locale tag included, though it comes from the same catalogue).
    text::replace_all(page, "{{LANG}}", html_escape(texts.lang.value_or("")));
    text::replace_all(page, "{{RESULT}}", success ? "success" : "failure");
    text::replace_all(page, "{{TITLE}}", html_escape(texts.title.value_or("")));
    text::replace_all(page, "{{MESSAGE}}", html_escape(texts.message.value_or("")));
    text::replace_all(page, "{{BRAND_MARK}}", brand_mark_url());
    text::replace_all(page, "{{WORDMARK_FONT}}", wordmark_font_url());
    return page;
}

std::string result_answer(std::string_view page) {
    std::string out =
        "HTTP/1.1 200 OK\r\n"
        "Content-Type: text/html; charset=utf-8\r\n"
        "Content-Length: " +
        std::to_string(page.size()) +
        "\r\n"
        "Connection: close\r\n"
        "Cache-Control: no-store\r\n"
        "\r\n";
    out.append(page);
    return out;
}

}  // namespace tulv::account::oauth_result_page
