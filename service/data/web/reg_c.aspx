<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>注册</title>
<script>location.replace('/register.html' + location.search);</script>
</head><body></body></html>
