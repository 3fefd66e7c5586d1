<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>注册</title><link rel="stylesheet" href="/style.css"></head>
<body><h1>注册</h1><p>本机服务不提供注册，请使用已有的测试帐号或以游客身份登录。</p><p class="note">本页由本机服务提供。</p></body></html>
