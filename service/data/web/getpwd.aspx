<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>找回密码</title><link rel="stylesheet" href="/style.css"></head>
<body><h1>找回密码</h1><p>请输入注册时填写的帐号与邮箱，我们会把重设密码的链接发给您。</p><p class="note">本页由本机服务提供。</p></body></html>
